#include "engine_config.h"

#include <openssl/crypto.h>

#include <fstream>
#include <regex>

namespace simtest {

std::string Pkcs11EnginePath()
{
  const std::string directory = OpenSSL_version(OPENSSL_ENGINES_DIR);  // ENGINESDIR: "<path>"
  std::smatch found;
  if (!std::regex_search(directory, found, std::regex("\"([^\"]+)\""))) return {};
  return found[1].str() + "/pkcs11.so";
}

void WriteEngineConfig(const std::string &path, const std::string &modulePath, bool allAlgorithms)
{
  std::ofstream(path) << "openssl_conf = openssl_init\n[openssl_init]\nengines = engine_section\n"
                         "[engine_section]\npkcs11 = pkcs11_section\n[pkcs11_section]\nengine_id = pkcs11\n"
                      << "dynamic_path = " << Pkcs11EnginePath() << "\nMODULE_PATH = " << modulePath << "\n"
                      << (allAlgorithms ? "default_algorithms = ALL\ninit = 1\n" : "init = 0\n");
}

}  // namespace simtest
