/*
 * Answers the mechanism queries, generates RSA key pairs and runs single-part signing,
 * verification, encryption and decryption with CKM_RSA_PKCS. CryptoInit checks the key and stores
 * the kind and key handle in the session; CryptoRun or Verify then looks the key up again through
 * ActiveKey and computes. A session holds one operation at a time in its operation variant, where
 * std::monostate means none. A length query or a short buffer keeps the operation for the next
 * call, while a finished or failed computation clears it. Functions that fail before ActiveKey use
 * EndOperation to clear it.
 */
#include "calls.h"
#include "module.h"
#include "new_objects.h"

#include "simtoken/objects.h"
#include "simtoken/rsa.h"

#include "simtoken/wipe.h"

#include <cstring>

namespace veldsim {
namespace {

using Kind = CryptoOperation::Kind;

// GetMechanismList copies this array out as it stands. A mechanism added here also needs a branch
// in GetMechanismInfo, which otherwise answers CKR_MECHANISM_INVALID for it.
const CK_MECHANISM_TYPE kMechanisms[] = {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS};
const simtoken::Bytes kDefaultExponent = {0x01, 0x00, 0x01};

// What an operation needs of its key: class and usage flag.
struct KeyUse {
  CK_OBJECT_CLASS keyClass;
  CK_ATTRIBUTE_TYPE usage;
};

// CryptoInit checks the key against both fields; ActiveKey uses the class alone, to decide whether
// the private half is loaded. Decrypt is the default branch, so a new Kind needs its own case or
// it is treated as decryption.
KeyUse UseOf(Kind kind)
{
  switch (kind) {
    case Kind::Sign: return {CKO_PRIVATE_KEY, CKA_SIGN};
    case Kind::Verify: return {CKO_PUBLIC_KEY, CKA_VERIFY};
    case Kind::Encrypt: return {CKO_PUBLIC_KEY, CKA_ENCRYPT};
    default: return {CKO_PRIVATE_KEY, CKA_DECRYPT};
  }
}

// The template of a key pair without CKA_MODULUS, which may come without a value.
CK_RV ReadKeyTemplate(const CK_ATTRIBUTE *attributes, CK_ULONG count, simtoken::AttributeList *out)
{
  // A null template is accepted when its count is 0 and then yields an empty list.
  if (!attributes && count) return CKR_ARGUMENTS_BAD;
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE &a = attributes[i];
    // Skipped ahead of the value check, because a modulus entry with a length but a null pValue
    // would be refused there.
    if (a.type == CKA_MODULUS) continue;
    if (!a.pValue && a.ulValueLen) return CKR_ATTRIBUTE_VALUE_INVALID;
    const auto *bytes = static_cast<const std::uint8_t *>(a.pValue);
    // A null pValue gets this far only with length 0 and becomes an empty value; the inner
    // condition keeps the range at null to null.
    out->emplace_back(a.type, simtoken::Bytes(bytes, bytes + (bytes ? a.ulValueLen : 0)));
  }
  return CKR_OK;
}

// Takes an attribute out of a template.
std::optional<simtoken::Bytes> Take(simtoken::AttributeList &list, CK_ATTRIBUTE_TYPE type)
{
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->first == type) {
      // The value is moved out before the erase, which destroys the list entry. Only the first
      // match is removed.
      simtoken::Bytes value = std::move(it->second);
      list.erase(it);
      return value;
    }
  }
  return std::nullopt;
}

// The session's operation of this kind with its key, or the code why there is none.
CK_RV ActiveKey(Kind kind, CK_SESSION_HANDLE session, SessionContext *context, const simtoken::RsaKey **key)
{
  // The operation stores a handle rather than a pointer, so the object is looked up anew on every
  // call. This catches a key that was destroyed, or a user who logged out, after the Init call.
  Module &module = Module::Instance();
  CK_RV rv = module.Resolve(session, context);
  if (rv != CKR_OK) return rv;
  auto *operation = std::get_if<CryptoOperation>(&context->session->operation);
  // An operation of another kind is left alone: C_Sign during an active decryption answers
  // CKR_OPERATION_NOT_INITIALIZED and the decryption can still go on.
  if (!operation || operation->kind != kind) return CKR_OPERATION_NOT_INITIALIZED;
  const simtoken::TokenObject *object = module.FindObject(*context, operation->key);
  bool hidden = object && simtoken::IsPrivateObject(*object) && context->login != CKU_USER;
  if (!object || hidden) {
    // The key can no longer be used, so the operation ends here; otherwise the next Init would
    // answer CKR_OPERATION_ACTIVE.
    context->session->operation = std::monostate{};
    return CKR_KEY_HANDLE_INVALID;
  }
  *key = module.ParsedKey(*context, *object, UseOf(kind).keyClass == CKO_PRIVATE_KEY);
  if (!*key) {
    context->session->operation = std::monostate{};
    return CKR_KEY_TYPE_INCONSISTENT;
  }
  return CKR_OK;
}

// A call that fails ends the session's operation of its kind (when one is active), so that
// the caller can start again.
CK_RV EndOperation(Kind kind, CK_SESSION_HANDLE session, CK_RV rv)
{
  // The code passed in is returned in every case, even when the session handle is invalid, so the
  // caller sees its first error and not a later one.
  SessionContext context;
  if (Module::Instance().Resolve(session, &context) != CKR_OK) return rv;
  auto *operation = std::get_if<CryptoOperation>(&context.session->operation);
  if (operation && operation->kind == kind) context.session->operation = std::monostate{};
  return rv;
}

// Verify has no output and calls the key itself, so it does not come through here; the default
// branch is decryption.
CK_RV Compute(Kind kind, const simtoken::RsaKey &key, const simtoken::Bytes &input, simtoken::Bytes *output)
{
  switch (kind) {
    case Kind::Sign: return key.Sign(input, output);
    case Kind::Encrypt: return key.Encrypt(input, output);
    default: return key.Decrypt(input, output);
  }
}

}  // namespace

CK_RV GetMechanismList(CK_SLOT_ID slotId, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count)
{
  if (!count) return CKR_ARGUMENTS_BAD;
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = Module::Instance().FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  constexpr CK_ULONG kCount = sizeof kMechanisms / sizeof kMechanisms[0];
  // The full count is written even when the buffer is too small, so the caller can allocate and
  // retry. With room for 1 mechanism, nothing is copied, *count becomes 2 and the answer is
  // CKR_BUFFER_TOO_SMALL.
  bool tooSmall = mechanisms && *count < kCount;
  if (mechanisms && !tooSmall) std::memcpy(mechanisms, kMechanisms, sizeof kMechanisms);
  *count = kCount;
  return tooSmall ? CKR_BUFFER_TOO_SMALL : CKR_OK;
}

CK_RV GetMechanismInfo(CK_SLOT_ID slotId, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info)
{
  if (!info) return CKR_ARGUMENTS_BAD;
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = Module::Instance().FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  info->ulMinKeySize = simtoken::kMinRsaBits;
  info->ulMaxKeySize = simtoken::kMaxRsaBits;
  if (type == CKM_RSA_PKCS_KEY_PAIR_GEN)
    info->flags = CKF_HW | CKF_GENERATE_KEY_PAIR;
  else if (type == CKM_RSA_PKCS)
    info->flags = CKF_HW | CKF_SIGN | CKF_VERIFY | CKF_ENCRYPT | CKF_DECRYPT;
  else
    return CKR_MECHANISM_INVALID;
  return CKR_OK;
}

CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey)
{
  if (!mechanism || !publicKey || !privateKey) return CKR_ARGUMENTS_BAD;
  if (mechanism->mechanism != CKM_RSA_PKCS_KEY_PAIR_GEN) return CKR_MECHANISM_INVALID;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (context.login != CKU_USER) return CKR_USER_NOT_LOGGED_IN;
  simtoken::AttributeList publicPart;
  simtoken::AttributeList privatePart;
  rv = ReadKeyTemplate(publicTemplate, publicCount, &publicPart);
  if (rv == CKR_OK) rv = ReadKeyTemplate(privateTemplate, privateCount, &privatePart);
  if (rv != CKR_OK) return rv;
  // Size and exponent are inputs of the generator, so they are taken out of the public template
  // and passed separately. An exponent in the private template is dropped: the one from the public
  // template, or the default, applies to both halves.
  auto bits = Take(publicPart, CKA_MODULUS_BITS);
  auto exponent = Take(publicPart, CKA_PUBLIC_EXPONENT);
  Take(privatePart, CKA_PUBLIC_EXPONENT);
  // A size that is present but cannot be read as a CK_ULONG is treated like a missing one.
  if (!bits || !simtoken::UlongFromBytes(*bits)) return CKR_TEMPLATE_INCOMPLETE;
  // The module says whether a key is local; a template may carry the flag all the same.
  for (auto *part : {&publicPart, &privatePart}) Take(*part, CKA_LOCAL);
  publicPart.push_back({CKA_CLASS, simtoken::UlongBytes(CKO_PUBLIC_KEY)});
  privatePart.push_back({CKA_CLASS, simtoken::UlongBytes(CKO_PRIVATE_KEY)});
  rv = simtoken::GenerateRsaKeyPair(*simtoken::UlongFromBytes(*bits), exponent ? *exponent : kDefaultExponent,
                                    &publicPart, &privatePart);
  std::vector<CK_OBJECT_HANDLE> handles;
  // The handles come back in the order of the list, which is why handles[0] is the public key and
  // handles[1] the private one.
  if (rv == CKR_OK) rv = CreateObjects(context, {&publicPart, &privatePart}, simtoken::Origin::Generated, &handles);
  // Stands before the error check so that the private values are also wiped when generating the
  // pair or creating the objects returned an error.
  for (auto &entry : privatePart) simtoken::Wipe(entry.second);
  if (rv != CKR_OK) return rv;
  *publicKey = handles[0];
  *privateKey = handles[1];
  return CKR_OK;
}

CK_RV CryptoInit(Kind kind, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key)
{
  if (!mechanism) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  // Any active operation blocks a new one, whatever its kind; the caller has to finish it first.
  if (!std::holds_alternative<std::monostate>(context.session->operation)) return CKR_OPERATION_ACTIVE;
  if (mechanism->mechanism != CKM_RSA_PKCS) return CKR_MECHANISM_INVALID;
  const simtoken::TokenObject *object = Module::Instance().FindObject(context, key);
  // A private object gives the same answer as an unknown handle unless the normal user is logged
  // in, so its existence is not revealed.
  if (!object || (simtoken::IsPrivateObject(*object) && context.login != CKU_USER)) return CKR_KEY_HANDLE_INVALID;
  KeyUse use = UseOf(kind);
  if (simtoken::UlongAttribute(*object, CKA_CLASS) != use.keyClass ||
      simtoken::UlongAttribute(*object, CKA_KEY_TYPE) != CKK_RSA)
    return CKR_KEY_TYPE_INCONSISTENT;
  // A key without the usage attribute counts as not permitted, since the default passed is false.
  if (!simtoken::BoolAttribute(*object, use.usage, false)) return CKR_KEY_FUNCTION_NOT_PERMITTED;
  context.session->operation = CryptoOperation{kind, key};
  return CKR_OK;
}

CK_RV CryptoRun(Kind kind, CK_SESSION_HANDLE session, CK_BYTE_PTR input, CK_ULONG inputLength, CK_BYTE_PTR output,
                CK_ULONG_PTR outputLength)
{
  // Null input with length 0 is valid and means empty data. outputLength is required even for a
  // length query, as the length is returned through it.
  if ((!input && inputLength) || !outputLength) return EndOperation(kind, session, CKR_ARGUMENTS_BAD);
  SessionContext context;
  const simtoken::RsaKey *key = nullptr;
  CK_RV rv = ActiveKey(kind, session, &context, &key);
  if (rv != CKR_OK) return rv;
  simtoken::WipedBytes result;  // a decryption's result is secret
  // The result is computed before the buffer is looked at, because its size gives the length to
  // report. A query followed by the real call therefore runs the RSA operation twice.
  rv = Compute(kind, *key, simtoken::Bytes(input, input + inputLength), &result.bytes);
  // For a 256-byte signature, a null output sets *outputLength to 256 and returns CKR_OK; a buffer
  // of 128 sets it to 256 and returns CKR_BUFFER_TOO_SMALL. Both return before the operation is
  // cleared.
  if (rv == CKR_OK && (!output || *outputLength < result.bytes.size())) {
    bool query = !output;
    *outputLength = result.bytes.size();
    return query ? CKR_OK : CKR_BUFFER_TOO_SMALL;  // the operation goes on
  }
  if (rv == CKR_OK) {
    std::memcpy(output, result.bytes.data(), result.bytes.size());
    *outputLength = result.bytes.size();
  }
  // Reached after success and after a failed computation alike, so a new Init is needed either
  // way.
  context.session->operation = std::monostate{};
  return rv;
}

CK_RV Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
             CK_ULONG signatureLength)
{
  if ((!data && dataLength) || (!signature && signatureLength))
    return EndOperation(Kind::Verify, session, CKR_ARGUMENTS_BAD);
  SessionContext context;
  const simtoken::RsaKey *key = nullptr;
  CK_RV rv = ActiveKey(Kind::Verify, session, &context, &key);
  if (rv != CKR_OK) return rv;
  // There is no length to query, so one call always completes the operation, whether the signature
  // matched or not.
  rv = key->Verify(simtoken::Bytes(data, data + dataLength), simtoken::Bytes(signature, signature + signatureLength));
  context.session->operation = std::monostate{};
  return rv;
}

CK_RV UnservedPart(Kind kind, CK_SESSION_HANDLE session)
{
  return EndOperation(kind, session, CKR_FUNCTION_NOT_SUPPORTED);
}

}  // namespace veldsim
