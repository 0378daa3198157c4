// A fresh RSA key pair and an X.509 certificate for it, wrapped as a PKCS #12 file, so that
// a made-up certificate goes onto the token the way an imported one does.
#pragma once

#include <string>

namespace veldasim {

struct CertificateRequest {
  std::string subject;   // common name
  std::string issuer;    // common name; the subject's when empty (self-signed)
  unsigned long bits = 1024;
  long days = 365;
};

// Writes the file (mode 0600) with the password; std::runtime_error when OpenSSL fails.
void WriteGeneratedPkcs12(const CertificateRequest &request, const std::string &path,
                          const std::string &password);

}  // namespace veldasim
