/*
 * Makes a throwaway RSA key, has SelfSigned wrap it in a certificate, and packs the parts asked
 * for into a password-protected PFX file. Key and certificate are both made even when one is left
 * out, since the certificate takes its public key and signature from the key. The unique_ptr
 * deleters release the OpenSSL objects when a step throws.
 */
#include "pkcs12_file.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace simtest {
namespace {

struct PkeyDeleter { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct X509Deleter { void operator()(X509 *p) const { X509_free(p); } };
struct Pkcs12Deleter { void operator()(PKCS12 *p) const { PKCS12_free(p); } };
struct FileCloser { void operator()(FILE *f) const { std::fclose(f); } };

std::unique_ptr<X509, X509Deleter> SelfSigned(EVP_PKEY *key, const std::string &commonName)
{
  std::unique_ptr<X509, X509Deleter> certificate(X509_new());
  // X.509 versions count from zero, so 2 means v3.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 4711);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key);
  X509_NAME *name = X509_get_subject_name(certificate.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                             -1, -1, 0);
  // The name must be complete by now, as the issuer gets a copy of it; issuer equal to subject
  // makes the certificate self-issued.
  X509_set_issuer_name(certificate.get(), name);
  if (X509_sign(certificate.get(), key, EVP_sha256()) <= 0) throw std::runtime_error("cannot sign");
  return certificate;
}

}  // namespace

std::string WritePkcs12(const std::string &path, const std::string &password, const Pkcs12Parts &parts)
{
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(EVP_RSA_gen(1024));
  if (!key) throw std::runtime_error("no key");
  auto certificate = SelfSigned(key.get(), parts.commonName);
  std::unique_ptr<PKCS12, Pkcs12Deleter> p12(
      PKCS12_create(password.c_str(), "friendly", parts.withKey ? key.get() : nullptr,
                    parts.withCertificate ? certificate.get() : nullptr, nullptr, 0, 0, 0, 0, 0));
  if (!p12) throw std::runtime_error("PKCS12_create failed");
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file || i2d_PKCS12_fp(file.get(), p12.get()) != 1) throw std::runtime_error("cannot write " + path);
  if (!parts.withCertificate) return {};
  // A null der makes i2d_X509 allocate the buffer itself, so it has to go back through
  // OPENSSL_free once copied.
  unsigned char *der = nullptr;
  int length = i2d_X509(certificate.get(), &der);
  std::string bytes(reinterpret_cast<char *>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

}  // namespace simtest
