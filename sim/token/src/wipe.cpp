/*
 * Overwrites a secret's bytes in place with OPENSSL_cleanse, which optimisation does not remove;
 * empty input is skipped.
 */
#include "simtoken/wipe.h"

#include <openssl/crypto.h>

namespace simtoken {

void Wipe(std::string &secret)
{
  if (!secret.empty()) OPENSSL_cleanse(&secret[0], secret.size());
}

void Wipe(Bytes &secret)
{
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace simtoken
