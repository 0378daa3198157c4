/*
 * Builds RSA key objects from imported parts: the setters copy raw bytes into buffers the object
 * owns, and Create checks that the set is complete. The caller supplies module, session and parts
 * in any order, then calls Create. The length of the modulus alone fixes bits_, which Create
 * compares with the supported sizes. Both classes use the same replace helpers, which wipe an old
 * value before storing a new one, and their destructors wipe what is left. Only PublicKey::Create
 * calls the module.
 */
#include "token_objects/imported_keys.h"

#include <algorithm>
#include <vector>

namespace velstor {

namespace {

constexpr std::size_t kExponentFieldBytes = 4;

// The old value is wiped before the copy, so `bytes` must not point into `field` itself.
void Replace(ByteBuffer &field, const unsigned char *bytes, std::size_t length) {
  WipeBuffer(field);
  field.assign(bytes, bytes + length);
}

// The key's 4-byte exponent field: the given bytes (at most four), zero-filled.
void ReplaceExponent(ByteBuffer &field, const unsigned char *bytes, std::size_t length) {
  WipeBuffer(field);
  field.assign(kExponentFieldBytes, 0);
  // The minimum keeps a longer input from being written past the end of the four-byte field.
  std::copy_n(bytes, std::min(length, kExponentFieldBytes), field.begin());
}

// A longer input is cut to its first 64 bytes. A shorter one leaves the field as it was, so a
// fresh key still has no ID and Create answers CKR_TEMPLATE_INCOMPLETE.
void ReplaceId(ByteBuffer &field, const unsigned char *bytes, std::size_t length) {
  if (length < kImportedKeyIdBytes) return;  // never read past what was given
  Replace(field, bytes, kImportedKeyIdBytes);
}

CK_BBOOL Flag(bool on) { return on ? CK_TRUE : CK_FALSE; }

}  // namespace

bool IsSupportedKeyBits(CK_ULONG bits) {
  return bits == 512 || bits == 1024 || bits == 2048 || bits == 4096;
}

PublicKey::~PublicKey() {
  WipeBuffer(modulus_);
  WipeBuffer(exponent_);
  WipeBuffer(id_);
}

void PublicKey::SetModulus(const unsigned char *bytes, std::size_t length) {
  if (!bytes || length == 0) return;
  Replace(modulus_, bytes, length);
  // Counts each byte given, leading zeros too: 256 bytes make 2048 bits, but 257 make 2056, which
  // Create refuses.
  bits_ = 8 * length;
}

void PublicKey::SetPublicExponent(const unsigned char *bytes, std::size_t length) {
  if (bytes) ReplaceExponent(exponent_, bytes, length);
}

void PublicKey::SetId(const unsigned char *bytes, std::size_t length) {
  if (bytes) ReplaceId(id_, bytes, length);
}

CK_RV PublicKey::Create(KeyUsage usage, const unsigned char *label, std::size_t labelLength) {
  // A non-zero handle means the object already exists on the token; creating again would lose
  // track of the first one.
  if (session_ == 0 || handle_ != 0 || !cryptoki_) return CKR_ARGUMENTS_BAD;
  if (!IsSupportedKeyBits(bits_)) return CKR_ARGUMENTS_BAD;
  if (exponent_.empty() || modulus_.empty() || id_.empty()) return CKR_TEMPLATE_INCOMPLETE;
  private_ = CK_FALSE;
  // The pointer alone decides: a label of length zero still makes a token object and is still sent
  // as CKA_LABEL.
  token_ = Flag(label != nullptr);
  class_ = CKO_PUBLIC_KEY;
  extractable_ = CK_TRUE;
  modifiable_ = CK_TRUE;
  encrypt_ = Flag(usage == KeyUsage::Exchange || usage == KeyUsage::Both);
  verify_ = Flag(usage == KeyUsage::Signature || usage == KeyUsage::Both);
  // The attributes hold pointers to this local and to members, not copies, so all of them must
  // stay alive and unchanged until C_CreateObject returns.
  CK_KEY_TYPE keyType = CKK_RSA;
  // CKA_MODULUS_BITS is left out: the standard lets only key generation take it.
  std::vector<CK_ATTRIBUTE> attributes = {
      {CKA_CLASS, &class_, sizeof class_},
      {CKA_KEY_TYPE, &keyType, sizeof keyType},
      {CKA_TOKEN, &token_, sizeof token_},
      {CKA_PRIVATE, &private_, sizeof private_},
      {CKA_MODIFIABLE, &modifiable_, sizeof modifiable_},
      {CKA_EXTRACTABLE, &extractable_, sizeof extractable_},
      {CKA_ID, id_.data(), id_.size()},
      {CKA_PUBLIC_EXPONENT, exponent_.data(), exponent_.size()},
      {CKA_MODULUS, modulus_.data(), bits_ / 8},
      {CKA_ENCRYPT, &encrypt_, sizeof encrypt_},
      {CKA_VERIFY, &verify_, sizeof verify_},
  };
  // The cast is needed because CK_ATTRIBUTE has a non-const value pointer; C_CreateObject only
  // reads the template.
  if (label)
    attributes.push_back({CKA_LABEL, const_cast<unsigned char *>(label), labelLength});
  CK_OBJECT_HANDLE created = 0;
  const CK_RV rv = Functions().C_CreateObject(session_, attributes.data(),
                                              static_cast<CK_ULONG>(attributes.size()), &created);
  // After a failure handle_ stays 0, so Create can be tried again on the same object.
  if (rv == CKR_OK) handle_ = created;
  return rv;
}

PrivateKey::~PrivateKey() {
  // A vector frees its storage without clearing it, so each part is wiped here, public ones
  // included.
  for (ByteBuffer *field : {&id_, &publicExponent_, &privateExponent_, &modulus_, &prime1_,
                            &prime2_, &exponent1_, &exponent2_, &coefficient_})
    WipeBuffer(*field);
}

void PrivateKey::SetModulus(const unsigned char *bytes, std::size_t length) {
  if (!bytes || length == 0) return;
  Replace(modulus_, bytes, length);
  bits_ = 8 * length;
}

void PrivateKey::SetPublicExponent(const unsigned char *bytes, std::size_t length) {
  if (bytes) ReplaceExponent(publicExponent_, bytes, length);
}

void PrivateKey::SetPrivateExponent(const unsigned char *bytes, std::size_t length) {
  if (bytes && length) Replace(privateExponent_, bytes, length);
}

void PrivateKey::SetPrimes(const unsigned char *first, std::size_t firstLength,
                           const unsigned char *second, std::size_t secondLength) {
  // Both primes or neither: one missing half leaves the earlier pair in place, so primes of two
  // keys are never mixed. SetExponents follows the same rule.
  if (!first || !second || !firstLength || !secondLength) return;
  Replace(prime1_, first, firstLength);
  Replace(prime2_, second, secondLength);
}

void PrivateKey::SetExponents(const unsigned char *first, std::size_t firstLength,
                              const unsigned char *second, std::size_t secondLength) {
  if (!first || !second || !firstLength || !secondLength) return;
  Replace(exponent1_, first, firstLength);
  Replace(exponent2_, second, secondLength);
}

void PrivateKey::SetCoefficient(const unsigned char *bytes, std::size_t length) {
  if (bytes && length) Replace(coefficient_, bytes, length);
}

void PrivateKey::SetId(const unsigned char *bytes, std::size_t length) {
  if (bytes) ReplaceId(id_, bytes, length);
}

CK_RV PrivateKey::Create(KeyUsage usage, const unsigned char *label, std::size_t) {
  if (session_ == 0 || handle_ != 0 || !cryptoki_) return CKR_ARGUMENTS_BAD;
  if (!IsSupportedKeyBits(bits_)) return CKR_ARGUMENTS_BAD;
  // Input that a setter ignored as null or empty shows up here as an empty part.
  for (const ByteBuffer *part : {&publicExponent_, &modulus_, &id_, &prime1_, &prime2_,
                                 &exponent1_, &exponent2_, &coefficient_})
    if (part->empty()) return CKR_TEMPLATE_INCOMPLETE;
  class_ = CKO_PRIVATE_KEY;
  private_ = CK_TRUE;
  extractable_ = CK_FALSE;
  token_ = Flag(label != nullptr);
  decrypt_ = Flag(usage == KeyUsage::Exchange || usage == KeyUsage::Both);
  sign_ = Flag(usage == KeyUsage::Signature || usage == KeyUsage::Both);
  // The flags above change this object only; the module is not called and handle_ stays 0.
  return CKR_CRYPTOKI_NOT_INITIALIZED;
}

}  // namespace velstor
