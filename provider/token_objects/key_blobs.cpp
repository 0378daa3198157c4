/*
 * Converts RSA keys between token attributes, separate fields and the flat blob layout.
 * ReadFromToken fills the fields from a public key object and Write lays them out as bytes; Parse
 * goes the other way and cuts a caller's blob into the same inherited fields plus the primes. The
 * fields are copies owned by the object, so the source may go away afterwards. ReadFromToken and
 * Parse replace the old fields only once their checks have passed.
 */
#include "token_objects/key_blobs.h"

#include "cryptoki_library.h"
#include "object_search.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace velstor {

namespace {

constexpr CK_ULONG kMaxBlobPartBytes = 4096;  // far above any RSA key the token holds

// Shifts give the same byte order on any host, and `at` moves on by four: 2048 (0x800) is written
// as 00 08 00 00.
void PutField(unsigned char *&at, ULONG value) {
  for (int i = 0; i < 4; ++i) *at++ = static_cast<unsigned char>(value >> (8 * i));
}

ULONG GetField(const unsigned char *at) {
  ULONG value = 0;
  // The cast comes before the shift because a byte is promoted to int, where 0x80 or more shifted
  // by 24 would reach the sign bit.
  for (int i = 0; i < 4; ++i) value |= static_cast<ULONG>(at[i]) << (8 * i);
  return value;
}

}  // namespace

PublicKeyBlob::~PublicKeyBlob() {
  WipeBuffer(modulus_);
  WipeBuffer(exponent_);
}

SECURITY_STATUS PublicKeyBlob::ReadFromToken(const CryptokiLibrary *cryptoki,
                                             CK_SESSION_HANDLE session,
                                             CK_OBJECT_HANDLE publicKey) {
  if (!cryptoki || session == 0 || publicKey == 0) return NTE_INVALID_PARAMETER;
  CK_FUNCTION_LIST &module = *cryptoki->Locked();
  CK_RV rv = CKR_OK;
  const std::optional<Bytes> modulus =
      ReadAttribute(module, session, publicKey, CKA_MODULUS, kMaxBlobPartBytes, rv);
  if (!modulus || modulus->empty()) return NTE_INTERNAL_ERROR;
  const std::optional<Bytes> exponent =
      ReadAttribute(module, session, publicKey, CKA_PUBLIC_EXPONENT, kMaxBlobPartBytes, rv);
  if (!exponent || exponent->empty()) return NTE_INTERNAL_ERROR;
  // Both reads have succeeded by now; a failure above leaves the earlier contents untouched.
  WipeBuffer(modulus_);
  WipeBuffer(exponent_);
  magic_ = BCRYPT_RSAPUBLIC_MAGIC;
  modulus_.assign(modulus->begin(), modulus->end());
  // Reversed for the blob: 01 00 01 00 on the token becomes 00 01 00 01, which is 65537 with the
  // most significant byte first.
  exponent_.assign(exponent->rbegin(), exponent->rend());
  modulusLength_ = static_cast<ULONG>(modulus_.size());
  exponentLength_ = static_cast<ULONG>(exponent_.size());
  bitLength_ = 8 * modulusLength_;
  return ERROR_SUCCESS;
}

void PublicKeyBlob::Write(unsigned char *output, DWORD &length) const {
  // For a 2048-bit key with a three-byte exponent this is 24 + 3 + 256 = 283.
  const DWORD needed = static_cast<DWORD>(kBlobHeaderBytes + exponent_.size() + modulus_.size());
  if (!output) {
    length = needed;
    return;
  }
  if (modulus_.empty() || exponent_.empty() || length < needed) {
    // A short output gets 0, not the needed size, so the caller has to ask for that with a null
    // output.
    length = 0;
    return;
  }
  unsigned char *at = output;
  PutField(at, magic_);
  PutField(at, bitLength_);
  PutField(at, static_cast<ULONG>(exponent_.size()));
  PutField(at, static_cast<ULONG>(modulus_.size()));
  // The two prime lengths, zero because no primes follow.
  PutField(at, 0);
  PutField(at, 0);
  at = std::copy(exponent_.begin(), exponent_.end(), at);
  std::copy(modulus_.begin(), modulus_.end(), at);
  length = needed;
}

// The exponent and modulus are left to the base destructor, which runs next.
PrivateKeyBlob::~PrivateKeyBlob() {
  for (ByteBuffer *field : {&prime1_, &prime2_, &exponent1_, &exponent2_, &coefficient_,
                            &privateExponent_})
    WipeBuffer(*field);
}

SECURITY_STATUS PrivateKeyBlob::Parse(const unsigned char *blob, std::size_t length) {
  if (!blob) return NTE_INVALID_PARAMETER;
  // Must precede the GetField calls, which read all 24 header bytes.
  if (length < kBlobHeaderBytes) return NTE_BUFFER_TOO_SMALL;
  const ULONG magic = GetField(blob);
  const ULONG bits = GetField(blob + 4);
  const ULONG exponentLength = GetField(blob + 8);
  const ULONG modulusLength = GetField(blob + 12);
  const ULONG prime1Length = GetField(blob + 16);
  const ULONG prime2Length = GetField(blob + 20);
  const std::uint64_t declared = std::uint64_t{kBlobHeaderBytes} + exponentLength +
                                 modulusLength + prime1Length + prime2Length;
  // Bytes beyond the declared parts are accepted and ignored.
  if (declared > length) return NTE_BUFFER_TOO_SMALL;
  for (ByteBuffer *field : {&exponent_, &modulus_, &prime1_, &prime2_}) WipeBuffer(*field);
  magic_ = magic;
  bitLength_ = bits;
  exponentLength_ = exponentLength;
  modulusLength_ = modulusLength;
  prime1Length_ = prime1Length;
  prime2Length_ = prime2Length;
  const unsigned char *at = blob + kBlobHeaderBytes;
  // The list has to keep the blob's order, since each part starts where the previous one ended.
  for (auto [field, size] : {std::pair{&exponent_, exponentLength}, std::pair{&modulus_, modulusLength},
                             std::pair{&prime1_, prime1Length}, std::pair{&prime2_, prime2Length}}) {
    field->assign(at, at + size);
    at += size;
  }
  return ERROR_SUCCESS;
}

}  // namespace velstor
