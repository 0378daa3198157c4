// What the viewer window shows of a DER certificate, read with OpenSSL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quarnel {

struct CertificateFacts {
  std::string subject;     // one line, RFC 2253 order, UTF-8
  std::string issuer;
  std::string serial;      // upper-case hexadecimal, bytes separated by blanks
  std::string notBefore;   // "Dec 19 04:47:50 2026 GMT"
  std::string notAfter;
};

// Nothing when the bytes are not exactly one X.509 certificate.
std::optional<CertificateFacts> ReadCertificateFacts(const std::uint8_t *der, std::size_t length);

}  // namespace quarnel
