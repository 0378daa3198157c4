/*
 * Creates an RSA key pair on the token or finds one by label, and keeps the two object handles
 * that signing, verifying, encrypting and decrypting use. The constructor runs SetDefaults, whose
 * values GenerateKeyPair puts into its templates, so module, session and modulus size must be set
 * after it. GenerateKeyPair records the handles and the ID, while FindByLabel records the handles,
 * the public part and the usage flags. The pair's handles are separate from the base class's
 * handle_, which neither method sets.
 */
#include "token_objects/rsa_pair.h"

#include "object_search.h"
#include "status_mapping.h"

#include "platform/byte_text.h"
#include "platform/wide_text.h"

#include <vector>

namespace velstor {

namespace {

constexpr CK_ULONG kMaxPartBytes = 4096;

}  // namespace

RSAPair::~RSAPair() {
  WipeBuffer(modulus_);
  WipeBuffer(exponent_);
  WipeBuffer(id_);
}

// Also drops the module, session and modulus size, so calling it again means setting these anew.
// The pair's object handles, id_ and exponent_ are left as they are.
void RSAPair::SetDefaults() {
  cryptoki_ = nullptr;
  session_ = 0;
  handle_ = 0;
  class_ = 6;  // kept by the pair, never sent to the token
  modifiable_ = CK_TRUE;
  private_ = CK_TRUE;
  token_ = CK_TRUE;
  extractable_ = CK_FALSE;
  sensitive_ = CK_FALSE;
  keyType_ = CKK_RSA;
  mechanism_ = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  derive_ = CK_FALSE;
  local_ = CK_TRUE;
  WipeBuffer(modulus_);
  bits_ = 0;
  encrypt_ = CK_TRUE;
  verify_ = CK_TRUE;
  verifyRecover_ = CK_FALSE;
  wrap_ = CK_FALSE;
  decrypt_ = CK_TRUE;
  sign_ = CK_TRUE;
  signRecover_ = CK_FALSE;
  unwrap_ = CK_FALSE;
}

SECURITY_STATUS RSAPair::GenerateKeyPair(const unsigned char *label, std::size_t labelLength) {
  if (session_ == 0 || !cryptoki_) return NTE_INVALID_PARAMETER;
  // A null label makes the length irrelevant. Without label bytes the pair gets no CKA_LABEL, and
  // FindByLabel, which refuses an empty label, cannot look for it.
  if (!label) labelLength = 0;
  WipeBuffer(id_);
  // Sized first because C_GenerateRandom fills an existing buffer. Both templates use this one ID,
  // which ties the two objects together.
  id_.assign(kGeneratedKeyIdBytes, 0);
  if (const CK_RV rv = Functions().C_GenerateRandom(session_, id_.data(), id_.size()); rv != CKR_OK)
    return CkrToSecurityStatus(rv);
  CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
  CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
  // 65537; these three bytes read the same in either byte order.
  CK_BYTE exponent[] = {0x01, 0x00, 0x01};
  auto *labelValue = const_cast<unsigned char *>(label);
  // CKA_LOCAL is the token's to set, so neither template names it; the token takes a
  // CKA_MODULUS without a value in a generation template.
  std::vector<CK_ATTRIBUTE> publicTemplate = {
      {CKA_CLASS, &publicClass, sizeof publicClass},
      {CKA_MODIFIABLE, &modifiable_, sizeof modifiable_},
      {CKA_KEY_TYPE, &keyType_, sizeof keyType_},
      {CKA_DERIVE, &derive_, sizeof derive_},
      {CKA_TOKEN, &token_, sizeof token_},
      {CKA_MODULUS, nullptr, bits_ / 8},
      {CKA_MODULUS_BITS, &bits_, sizeof bits_},
      {CKA_PUBLIC_EXPONENT, exponent, sizeof exponent},
      {CKA_ENCRYPT, &encrypt_, sizeof encrypt_},
      {CKA_VERIFY, &verify_, sizeof verify_},
      {CKA_VERIFY_RECOVER, &verifyRecover_, sizeof verifyRecover_},
      {CKA_WRAP, &wrap_, sizeof wrap_},
      {CKA_ID, id_.data(), id_.size()},
  };
  // Like the public template, this points at members and locals that must live until
  // C_GenerateKeyPair returns. Decrypt, sign and unwrap are the counterparts of encrypt, verify
  // and wrap there.
  std::vector<CK_ATTRIBUTE> privateTemplate = {
      {CKA_CLASS, &privateClass, sizeof privateClass},
      {CKA_MODIFIABLE, &modifiable_, sizeof modifiable_},
      {CKA_PRIVATE, &private_, sizeof private_},
      {CKA_TOKEN, &token_, sizeof token_},
      {CKA_SENSITIVE, &sensitive_, sizeof sensitive_},
      {CKA_DERIVE, &derive_, sizeof derive_},
      {CKA_DECRYPT, &decrypt_, sizeof decrypt_},
      {CKA_SIGN, &sign_, sizeof sign_},
      {CKA_SIGN_RECOVER, &signRecover_, sizeof signRecover_},
      {CKA_UNWRAP, &unwrap_, sizeof unwrap_},
      {CKA_ID, id_.data(), id_.size()},
  };
  // Both halves need the same label, since FindByLabel searches for each class with one label.
  if (labelLength) {
    publicTemplate.push_back({CKA_LABEL, labelValue, labelLength});
    privateTemplate.push_back({CKA_LABEL, labelValue, labelLength});
  }
  CK_OBJECT_HANDLE publicKey = 0;
  CK_OBJECT_HANDLE privateKey = 0;
  const CK_RV rv = Functions().C_GenerateKeyPair(
      session_, &mechanism_, publicTemplate.data(), static_cast<CK_ULONG>(publicTemplate.size()),
      privateTemplate.data(), static_cast<CK_ULONG>(privateTemplate.size()), &publicKey,
      &privateKey);
  // A failed generation keeps the earlier handles. The new modulus is not read back here.
  if (rv == CKR_OK) SetObjects(publicKey, privateKey);
  return CkrToSecurityStatus(rv);
}

SECURITY_STATUS RSAPair::FindByLabel(const WCHAR *label) {
  if (session_ == 0 || !cryptoki_ || !label) return NTE_INVALID_PARAMETER;
  const std::optional<std::string> bytes = platform::WideTextToBytes(label);
  if (!bytes || bytes->empty()) return NTE_INVALID_PARAMETER;
  // A modifiable copy, because CK_ATTRIBUTE needs a non-const pointer and the converted text is
  // const.
  std::string labelBytes = *bytes;
  // Forgets an earlier pair first: if the search below fails or finds only one half, both handles
  // stay 0 and the operations answer NTE_INVALID_PARAMETER.
  SetObjects(0, 0);
  CK_OBJECT_HANDLE found[2] = {0, 0};
  const CK_OBJECT_CLASS classes[2] = {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY};
  for (int i = 0; i < 2; ++i) {
    CK_OBJECT_CLASS objectClass = classes[i];
    CK_ATTRIBUTE match[] = {{CKA_CLASS, &objectClass, sizeof objectClass},
                            {CKA_LABEL, labelBytes.data(), labelBytes.size()}};
    if (FindOneObject(Functions(), session_, match, 2, found[i]) != CKR_OK)
      return NTE_INTERNAL_ERROR;
    // A successful search with a zero handle means no match; a public key without its private key
    // ends here too.
    if (found[i] == 0) return NTE_NOT_FOUND;
  }
  SetObjects(found[0], found[1]);
  CK_RV rv = CKR_OK;
  const std::optional<Bytes> modulus =
      ReadAttribute(Functions(), session_, found[0], CKA_MODULUS, kMaxPartBytes, rv);
  const std::optional<CK_ULONG> bits =
      ReadUlongAttribute(Functions(), session_, found[0], CKA_MODULUS_BITS, rv);
  const std::optional<Bytes> exponent =
      ReadAttribute(Functions(), session_, found[0], CKA_PUBLIC_EXPONENT, kMaxPartBytes, rv);
  // Tested before the old fields are wiped, so a failed read does not leave a mix of two keys'
  // public parts.
  if (!modulus || !bits || !exponent) return NTE_INTERNAL_ERROR;
  WipeBuffer(modulus_);
  WipeBuffer(exponent_);
  modulus_.assign(modulus->begin(), modulus->end());
  // Kept in the token's byte order, unlike PublicKeyBlob, which reverses the exponent.
  exponent_.assign(exponent->begin(), exponent->end());
  bits_ = *bits;
  // The token's own flags overwrite the defaults, so CanSign and CanDecrypt report what this key
  // allows. The module writes back each value's length, and a length other than one CK_BBOOL is
  // treated as a failure.
  CK_ATTRIBUTE usage[] = {{CKA_SIGN, &sign_, sizeof sign_}, {CKA_DECRYPT, &decrypt_, sizeof decrypt_}};
  if (Functions().C_GetAttributeValue(session_, found[1], usage, 2) != CKR_OK ||
      usage[0].ulValueLen != sizeof sign_ || usage[1].ulValueLen != sizeof decrypt_)
    return NTE_INTERNAL_ERROR;
  // This is the success result; ERROR_SUCCESS is never returned here.
  return NTE_EXISTS;
}

}  // namespace velstor
