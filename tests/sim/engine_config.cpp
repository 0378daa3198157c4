#include "engine_config.h"

#include <openssl/crypto.h>

#include <fstream>

namespace simtest {

std::string Pkcs11EnginePath()
{
  const std::string directory = OpenSSL_version(OPENSSL_ENGINES_DIR);  // ENGINESDIR: "<path>"
  const std::size_t open = directory.find('"');
  const std::size_t close = open == std::string::npos ? open : directory.find('"', open + 1);
  if (close == std::string::npos) return {};
  return directory.substr(open + 1, close - open - 1) + "/pkcs11.so";
}

void WriteEngineConfig(const std::string &path, const std::string &modulePath, bool allAlgorithms)
{
  std::ofstream(path) << "openssl_conf = openssl_init\n[openssl_init]\nengines = engine_section\n"
                         "[engine_section]\npkcs11 = pkcs11_section\n[pkcs11_section]\nengine_id = pkcs11\n"
                      << "dynamic_path = " << Pkcs11EnginePath() << "\nMODULE_PATH = " << modulePath << "\n"
                      << (allAlgorithms ? "default_algorithms = ALL\ninit = 1\n" : "init = 0\n");
}

}  // namespace simtest
