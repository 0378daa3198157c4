// An OpenSSL configuration file that loads libp11's engine for the simulated module, as a
// host program would have it.
#pragma once

#include <string>

namespace simtest {

// The engine as OpenSSL finds it; the test command installs libengine-pkcs11-openssl.
std::string Pkcs11EnginePath();
// Writes the configuration to `path`. With allAlgorithms the engine becomes the default for
// every algorithm of the program that reads it (and is initialised at once).
void WriteEngineConfig(const std::string &path, const std::string &modulePath, bool allAlgorithms);

}  // namespace simtest
