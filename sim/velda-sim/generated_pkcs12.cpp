/*
 * Makes an RSA key pair, a certificate signed with that key, and a password-protected PKCS #12
 * file holding both. The certificate is built and signed in memory before the file is created, so
 * a failure in OpenSSL up to then leaves nothing on disk. Smart pointers own the OpenSSL objects,
 * and Check turns a failed call into an exception that unwinds them.
 */
#include "generated_pkcs12.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace veldasim {
namespace {

// These deleters let unique_ptr free each object with its matching OpenSSL or C function, also
// when Check throws halfway.
struct PkeyDeleter { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct X509Deleter { void operator()(X509 *p) const { X509_free(p); } };
struct NameDeleter { void operator()(X509_NAME *p) const { X509_NAME_free(p); } };
struct Pkcs12Deleter { void operator()(PKCS12 *p) const { PKCS12_free(p); } };
struct FileCloser { void operator()(FILE *f) const { std::fclose(f); } };

void Check(bool ok, const char *what) {
  if (!ok) throw std::runtime_error(std::string("cannot make the certificate: ") + what);
}

std::unique_ptr<X509_NAME, NameDeleter> CommonName(const std::string &name) {
  std::unique_ptr<X509_NAME, NameDeleter> result(X509_NAME_new());
  Check(result != nullptr, "X509_NAME_new");
  // The -1 appends the entry at the end and the 0 makes it a name component of its own. OpenSSL
  // refuses a common name of more than 64 characters here.
  Check(X509_NAME_add_entry_by_NID(result.get(), NID_commonName, MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(name.c_str()),
                                   static_cast<int>(name.size()), -1, 0) == 1,
        "the common name");
  return result;
}

std::unique_ptr<X509, X509Deleter> MakeCertificate(const CertificateRequest &request,
                                                    EVP_PKEY *key) {
  std::unique_ptr<X509, X509Deleter> certificate(X509_new());
  Check(certificate != nullptr, "X509_new");
  // The version field counts from zero, so 2 means X.509 version 3.
  Check(X509_set_version(certificate.get(), 2) == 1, "the version");
  unsigned char serial[8];
  Check(RAND_bytes(serial, sizeof serial) == 1, "the serial number");
  // With the top bit clear, a first byte of 0xFF becomes 0x7F and the number needs no leading zero
  // byte in DER.
  serial[0] &= 0x7F;   // a positive INTEGER
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_bin2bn(serial, sizeof serial, nullptr),
                                                     BN_free);
  // Writes into the integer the certificate already owns; the BIGNUM is still freed here.
  Check(number && BN_to_ASN1_INTEGER(number.get(), X509_get_serialNumber(certificate.get())),
        "the serial number");
  Check(X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0) != nullptr, "the validity");
  // Days become seconds in long arithmetic: 365 days are 31,536,000 seconds from now.
  Check(X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * request.days),
        "the validity");
  const auto subject = CommonName(request.subject);
  // Another issuer changes the name only; the signature below is still made with the certificate's
  // own key.
  const auto issuer = CommonName(request.issuer.empty() ? request.subject : request.issuer);
  // The setters copy the names, so the local ones are freed as usual.
  Check(X509_set_subject_name(certificate.get(), subject.get()) == 1, "the subject");
  Check(X509_set_issuer_name(certificate.get(), issuer.get()) == 1, "the issuer");
  Check(X509_set_pubkey(certificate.get(), key) == 1, "the public key");
  // Signing comes last because the signature covers the fields set above. X509_sign returns the
  // signature's length, hence the test for more than 0.
  Check(X509_sign(certificate.get(), key, EVP_sha256()) > 0, "the signature");
  return certificate;
}

}  // namespace

void WriteGeneratedPkcs12(const CertificateRequest &request, const std::string &path,
                          const std::string &password) {
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(
      EVP_RSA_gen(static_cast<unsigned int>(request.bits)));
  Check(key != nullptr, "the RSA key pair");
  const auto certificate = MakeCertificate(request, key.get());
  std::unique_ptr<PKCS12, Pkcs12Deleter> p12(
      PKCS12_create(password.c_str(), request.subject.c_str(), key.get(), certificate.get(),
                    nullptr, 0, 0, 0, 0, 0));
  Check(p12 != nullptr, "PKCS12_create");
  // O_EXCL makes an existing path fail instead of being overwritten, and mode 0600 keeps the
  // private key to its owner.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  // On success the FILE owns the descriptor and closes it. When fdopen fails, the descriptor is
  // still open and has to be closed by hand.
  std::unique_ptr<FILE, FileCloser> file(::fdopen(fd, "wb"));
  if (!file) {
    ::close(fd);
    throw std::runtime_error("cannot write " + path);
  }
  Check(i2d_PKCS12_fp(file.get(), p12.get()) == 1, "writing the file");
  // Flushed here so that a write error is reported; the deleter ignores the result of fclose.
  Check(std::fflush(file.get()) == 0, "writing the file");
}

}  // namespace veldasim
