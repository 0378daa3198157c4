/*
 * Builds keys, certificates and PKCS#7 structures in memory with OpenSSL and hands them out as
 * plain byte vectors, so no OpenSSL object but a key leaves these functions. Certificates travel
 * as DER: the functions that take one parse it again, work on the temporary object and encode the
 * part asked for. Encode does the DER output for them, and unique_ptr deleters free the OpenSSL
 * objects when an exception is thrown. Checked failures throw std::runtime_error, which ends the
 * running test.
 */
#include "test_certificates.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fstream>
#include <stdexcept>

namespace importtest {
namespace {

struct X509Free {
  void operator()(X509 *p) const { X509_free(p); }
};
struct Pkcs7Free {
  void operator()(PKCS7 *p) const { PKCS7_free(p); }
};
struct CtxFree {
  void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); }
};
struct BnFree {
  void operator()(BIGNUM *p) const { BN_free(p); }
};
using CertPtr = std::unique_ptr<X509, X509Free>;

CertPtr Parse(const Bytes &der)
{
  // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a copy.
  const unsigned char *cursor = der.data();
  CertPtr certificate(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
  if (!certificate) throw std::runtime_error("test certificate does not parse");
  return certificate;
}

// Calls the i2d function twice: with a null output it only returns the length, then it writes into
// a buffer of that size. The second call advances its pointer, hence the separate cursor.
template <typename Object, typename Encoder>
Bytes Encode(Object *object, Encoder encode)
{
  const int size = encode(object, nullptr);
  if (size <= 0) throw std::runtime_error("cannot encode");
  Bytes bytes(static_cast<std::size_t>(size));
  unsigned char *cursor = bytes.data();
  encode(object, &cursor);
  return bytes;
}

}  // namespace

void PkeyFree::operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }

KeyPtr MakeRsaKey(int bits, unsigned long exponent)
{
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  std::unique_ptr<BIGNUM, BnFree> e(BN_new());
  BN_set_word(e.get(), exponent);
  EVP_PKEY *key = nullptr;
  // The order matters: keygen_init must come before the settings, and those before the keygen. The
  // chain stops at the first step that fails. The context keeps its own copy of the exponent, so e
  // can be freed here.
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), bits) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &key) != 1) {
    throw std::runtime_error("cannot make an RSA key");
  }
  return KeyPtr(key);
}

KeyPtr MakeEcKey()
{
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) throw std::runtime_error("cannot make an EC key");
  return key;
}

Bytes MakeCertificate(EVP_PKEY *key, const CertificateSpec &spec)
{
  // A null issuer key selects the self-signed branch, where the issuer name is ignored.
  return MakeIssuedCertificate(key, spec, nullptr, {});
}

Bytes MakeIssuedCertificate(EVP_PKEY *key, const CertificateSpec &spec, EVP_PKEY *issuerKey,
                            const std::string &issuerName)
{
  CertPtr certificate(X509_new());
  // X.509 versions count from zero, so 2 means a v3 certificate.
  X509_set_version(certificate.get(), 2);
  BIGNUM *serial = nullptr;
  // BN_hex2bn allocates the number because serial is null, and serialOwner then frees it. The
  // default "1267" is hexadecimal, so the serial number is 4711 in decimal.
  BN_hex2bn(&serial, spec.serialHex.c_str());
  std::unique_ptr<BIGNUM, BnFree> serialOwner(serial);
  BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate.get()));
  // Offsets in seconds from now: the certificate is valid from this moment for one hour.
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key);
  // This is the certificate's own name object, not a copy, so adding the entry changes the
  // certificate directly.
  X509_NAME *name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char *>(spec.commonName.c_str()), -1, -1, 0);
  EVP_PKEY *signer = key;
  if (issuerKey != nullptr) {
    X509_NAME *issuer = X509_get_issuer_name(certificate.get());
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(issuerName.c_str()), -1, -1, 0);
    signer = issuerKey;
  } else {
    // Copies the subject as it is now, so the common name must already be in it.
    X509_set_issuer_name(certificate.get(), name);
  }
  // The signature covers the fields set above, so signing comes last. X509_sign returns the
  // signature's size, so zero or less means failure.
  if (X509_sign(certificate.get(), signer, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign");
  return Encode(certificate.get(), i2d_X509);
}

Bytes ToPem(const Bytes &der)
{
  auto certificate = Parse(der);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), certificate.get());
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO, so it is copied out before the BIO is freed on return.
  return Bytes(data, data + size);
}

Bytes MakePkcs7(const std::vector<Bytes> &certificates)
{
  std::unique_ptr<PKCS7, Pkcs7Free> structure(PKCS7_new());
  PKCS7_set_type(structure.get(), NID_pkcs7_signed);
  PKCS7_content_new(structure.get(), NID_pkcs7_data);
  for (const Bytes &der : certificates) {
    auto certificate = Parse(der);
    // The structure takes its own reference, so the local pointer can release the certificate at
    // the end of each round.
    PKCS7_add_certificate(structure.get(), certificate.get());
  }
  return Encode(structure.get(), i2d_PKCS7);
}

Bytes MakePkcs7Data()
{
  std::unique_ptr<PKCS7, Pkcs7Free> structure(PKCS7_new());
  PKCS7_set_type(structure.get(), NID_pkcs7_data);
  return Encode(structure.get(), i2d_PKCS7);
}

Bytes SerialDer(const Bytes &certificate)
{
  auto parsed = Parse(certificate);
  // The serial number is still owned by parsed, which lives until the encoded copy is made.
  return Encode(X509_get0_serialNumber(parsed.get()), i2d_ASN1_INTEGER);
}

Bytes SubjectDer(const Bytes &certificate)
{
  auto parsed = Parse(certificate);
  return Encode(X509_get_subject_name(parsed.get()), i2d_X509_NAME);
}

Bytes IssuerDer(const Bytes &certificate)
{
  auto parsed = Parse(certificate);
  return Encode(X509_get_issuer_name(parsed.get()), i2d_X509_NAME);
}

Bytes ModulusOf(EVP_PKEY *key)
{
  BIGNUM *n = nullptr;
  // OpenSSL allocates n because it is null on entry, and owner frees it. A key without an RSA
  // modulus, such as one from MakeEcKey, throws here.
  if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) != 1) throw std::runtime_error("no modulus");
  std::unique_ptr<BIGNUM, BnFree> owner(n);
  // BN_num_bytes counts no leading zero byte: a 2048-bit modulus gives 256 bytes, where a DER
  // INTEGER would need 257.
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(n)));
  BN_bn2bin(n, bytes.data());
  return bytes;
}

void WriteFile(const std::string &path, const Bytes &bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open also ends up here, since the stream then stays in its failed state and the write
  // does nothing.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace importtest
