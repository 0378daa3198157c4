#include "certificate_facts.h"

#include "platform/openssl_context.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/x509.h>

#include <memory>

namespace quarnel {
namespace {

struct X509Deleter { void operator()(X509 *p) const { X509_free(p); } };
struct BioDeleter { void operator()(BIO *p) const { BIO_free(p); } };


template <typename Print>
std::string Printed(Print print) {
  std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
  if (!bio || print(bio.get()) <= 0) return {};
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  // The bytes belong to the BIO, so they are copied before it is freed on return.
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string NameText(const X509_NAME *name) {
  return Printed([name](BIO *bio) {
    // Without the MSB escape flag, letters outside ASCII stay as UTF-8 instead of turning into
    // backslash and hexadecimal digits.
    return X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  });
}

std::string TimeText(const ASN1_TIME *time) {
  return Printed([time](BIO *bio) { return ASN1_TIME_print(bio, time); });
}

std::string SerialText(const ASN1_INTEGER *serial) {
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), BN_free);
  if (!number) return {};
  std::string bytes(static_cast<std::size_t>(BN_num_bytes(number.get())), '\0');
  BN_bn2bin(number.get(), reinterpret_cast<unsigned char *>(bytes.data()));
  // Zero has no bytes as a BIGNUM; this makes it "00". A serial number of 0x1A2 gives the bytes 01
  // and A2, hence "01 A2".
  if (bytes.empty()) bytes.push_back('\0');
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char byte : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0F];
  }
  return text;
}

}  // namespace

std::optional<CertificateFacts> ReadCertificateFacts(const std::uint8_t *der, std::size_t length) {
  if (!der || length == 0 || length > 0x7FFFFFFF) return std::nullopt;
  const unsigned char *cursor = der;
  std::unique_ptr<X509, X509Deleter> certificate(platform::ReadX509(&cursor, length));
  if (!certificate || cursor != der + length) return std::nullopt;
  CertificateFacts facts;
  facts.subject = NameText(X509_get_subject_name(certificate.get()));
  facts.issuer = NameText(X509_get_issuer_name(certificate.get()));
  facts.serial = SerialText(X509_get0_serialNumber(certificate.get()));
  facts.notBefore = TimeText(X509_get0_notBefore(certificate.get()));
  facts.notAfter = TimeText(X509_get0_notAfter(certificate.get()));
  return facts;
}

}  // namespace quarnel
