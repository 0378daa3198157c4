// Writes PFX files for the import tests: a fresh RSA key and a self-signed certificate.
#pragma once

#include <string>

namespace simtest {

struct Pkcs12Parts {
  bool withKey = true;
  bool withCertificate = true;
  std::string commonName = "Import Test";
};

// Returns the DER encoding of the certificate written (empty when there is none).
std::string WritePkcs12(const std::string &path, const std::string &password, const Pkcs12Parts &parts = {});

}  // namespace simtest
