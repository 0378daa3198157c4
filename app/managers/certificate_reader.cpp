/*
 * Parses certificates from memory or a file, as DER or PKCS#7, into records of RSA key parts,
 * encoded names, serial number, label and a new random ID. Both entry points wrap their input in a
 * BIO and pass it to ReadFrom, which picks the parser; each certificate then goes through
 * MakeRecord. A refused input gives an error code and no records. The records own their bytes, so
 * nothing of OpenSSL's outlives the call.
 */
#include "app/managers/certificate_reader.h"

#include "app/managers/certificate_names.h"

#include "vendor/veld_pkcs11.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>

namespace {

struct BioFree {
  void operator()(BIO *bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509 *certificate) const { X509_free(certificate); }
};
struct Pkcs7Free {
  void operator()(PKCS7 *structure) const { PKCS7_free(structure); }
};
struct BnFree {
  void operator()(BIGNUM *number) const { BN_free(number); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

CertificateReadResult Refused(CK_RV rv) { return CertificateReadResult{rv, {}}; }

// The two-pass DER encoding of one OpenSSL object; false when it has none.
template <typename Object, typename Encoder>
bool Encode(Object *object, Encoder encode, ByteVector &out)
{
  // The null output asks for the size only.
  const int size = encode(object, nullptr);
  if (size <= 0) return false;
  out.assign(static_cast<std::size_t>(size), 0);
  // The encoder moves the pointer it is given past the written bytes, so it gets a copy.
  unsigned char *cursor = out.data();
  return encode(object, &cursor) == size;
}

BnPtr RsaParameter(const EVP_PKEY *key, const char *name)
{
  // Starting from null makes OpenSSL allocate the number, which the caller then owns; hence the
  // BnPtr.
  BIGNUM *number = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &number) != 1) return nullptr;
  return BnPtr(number);
}

// Modulus most significant byte first; the exponent least significant byte first in whole
// 32-bit words, the order in which the token keeps it.
CK_RV FillRsaKey(X509 *certificate, X509Info &record)
{
  // The key is borrowed from the certificate and must not be freed here.
  const EVP_PKEY *key = X509_get0_pubkey(certificate);
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return CKR_TRV_CERT_FILE_ATTRIBUTES;
  const BnPtr modulus = RsaParameter(key, OSSL_PKEY_PARAM_RSA_N);
  const BnPtr exponent = RsaParameter(key, OSSL_PKEY_PARAM_RSA_E);
  if (!modulus || !exponent || BN_is_zero(modulus.get()) || BN_is_zero(exponent.get())) {
    return CKR_TRV_CERT_FILE_ATTRIBUTES;
  }
  record.modulus.assign(static_cast<std::size_t>(BN_num_bytes(modulus.get())), 0);
  BN_bn2bin(modulus.get(), record.modulus.data());
  record.modulusBits = static_cast<CK_ULONG>(BN_num_bits(modulus.get()));
  // Rounds up to whole words: 65537 has 3 bytes, (3 + 3) / 4 = 1 word, stored as 01 00 01 00.
  const int words = (BN_num_bytes(exponent.get()) + 3) / 4;
  record.publicExponent.assign(static_cast<std::size_t>(words) * 4, 0);
  if (BN_bn2lebinpad(exponent.get(), record.publicExponent.data(), words * 4) != words * 4) {
    return CKR_TRV_CERT_FILE_ATTRIBUTES;
  }
  return CKR_OK;
}

CK_RV MakeRecord(X509 *certificate, X509Info &record)
{
  if (!certificate) return CKR_TRV_CERT_FILE_ATTRIBUTES;
  CK_RV rv = FillRsaKey(certificate, record);
  if (rv != CKR_OK) return rv;
  if (!Encode(X509_get0_serialNumber(certificate), i2d_ASN1_INTEGER, record.serialNumber) ||
      !Encode(X509_get_subject_name(certificate), i2d_X509_NAME, record.subject) ||
      !Encode(X509_get_issuer_name(certificate), i2d_X509_NAME, record.issuer) ||
      !Encode(certificate, i2d_X509, record.value)) {
    return CKR_TRV_CERT_FILE_ATTRIBUTES;
  }
  // Needs the subject encoded above. A subject without a usable name gets the translated error
  // text as its label.
  record.label = GetSubjectDisplayName(record.subject.data(), record.subject.size()).utf8_string();
  // The ID is random and not derived from the key, so reading the same certificate twice gives two
  // different IDs.
  record.id.assign(kImportIdSize, 0);
  if (RAND_bytes(record.id.data(), static_cast<int>(record.id.size())) != 1) {
    return CKR_FUNCTION_FAILED;
  }
  return CKR_OK;
}

CertificateReadResult ReadDer(BIO *bio)
{
  std::unique_ptr<X509, X509Free> certificate(d2i_X509_bio(bio, nullptr));
  if (!certificate) return Refused(CKR_TRV_CERT_FILE_ATTRIBUTES);
  CertificateReadResult result;
  result.records.emplace_back();
  result.rv = MakeRecord(certificate.get(), result.records.back());
  // Drops the half-filled record, so a failed result carries none.
  if (result.rv != CKR_OK) result.records.clear();
  return result;
}

// The returned stack still belongs to the structure and must not be freed or used after it.
// Content types other than the two signed ones give null, which ReadPkcs7 refuses.
STACK_OF(X509) *CertificatesOf(PKCS7 *structure)
{
  switch (OBJ_obj2nid(structure->type)) {
    case NID_pkcs7_signed:
      return structure->d.sign ? structure->d.sign->cert : nullptr;
    case NID_pkcs7_signedAndEnveloped:
      return structure->d.signed_and_enveloped ? structure->d.signed_and_enveloped->cert : nullptr;
    default:
      return nullptr;
  }
}

CertificateReadResult ReadPkcs7(BIO *bio)
{
  std::unique_ptr<PKCS7, Pkcs7Free> structure(d2i_PKCS7_bio(bio, nullptr));
  if (!structure) return Refused(CKR_TRV_CERT_FILE_ATTRIBUTES);
  STACK_OF(X509) *certificates = CertificatesOf(structure.get());
  const int count = certificates ? sk_X509_num(certificates) : 0;
  if (count <= 0) return Refused(CKR_TRV_CERT_FILE_ATTRIBUTES);
  CertificateReadResult result;
  result.records.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const CK_RV rv = MakeRecord(sk_X509_value(certificates, i), result.records[i]);
    // One bad certificate refuses the whole file: with three certificates and an elliptic-curve
    // key in the second, the first record is discarded too.
    if (rv != CKR_OK) return Refused(rv);
  }
  return result;
}

CertificateReadResult ReadFrom(BIO *bio, CertificateFileKind kind)
{
  return kind == CertificateFileKind::Der ? ReadDer(bio) : ReadPkcs7(bio);
}

}  // namespace

CertificateReadResult ReadCertificateBytes(const unsigned char *bytes, std::size_t length,
                                           CertificateFileKind kind)
{
  if (!bytes || length == 0 || length > INT_MAX) return Refused(CKR_TRV_CERT_FILE_ATTRIBUTES);
  // The BIO reads the caller's buffer in place without copying, so the bytes must stay valid until
  // this function returns. Its length is an int, hence the INT_MAX check.
  BioPtr bio(BIO_new_mem_buf(bytes, static_cast<int>(length)));
  if (!bio) return Refused(CKR_HOST_MEMORY);
  return ReadFrom(bio.get(), kind);
}

CertificateReadResult ReadCertificateFile(const wxString &path, CertificateFileKind kind)
{
  if (path.empty()) return Refused(CKR_TRV_CANNOT_OPEN_FILE);
  // Binary mode keeps Windows from translating line ends inside the encoded data.
  BioPtr bio(BIO_new_file(path.utf8_str(), "rb"));
  if (!bio) return Refused(CKR_TRV_CANNOT_OPEN_FILE);
  return ReadFrom(bio.get(), kind);
}
