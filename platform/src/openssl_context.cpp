#include "platform/openssl_context.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>

namespace platform {
namespace {

OSSL_LIB_CTX *MakeContext()
{
  OSSL_LIB_CTX *context = OSSL_LIB_CTX_new();
  if (!context) return nullptr;
  // Loaded explicitly: a fresh context reads no configuration file, so nothing else is.
  if (!OSSL_PROVIDER_load(context, "default")) {
    OSSL_LIB_CTX_free(context);
    return nullptr;
  }
  return context;
}

}  // namespace

OSSL_LIB_CTX *OpenSslContext()
{
  static OSSL_LIB_CTX *const context = MakeContext();
  return context;
}

bool OpenSslRandom(unsigned char *bytes, std::size_t count)
{
  if (count == 0) return true;
  OSSL_LIB_CTX *context = OpenSslContext();
  // The thread's own generator of the context: no lock shared with other threads.
  EVP_RAND_CTX *generator = context ? RAND_get0_private(context) : nullptr;
  if (!generator) return false;
  constexpr std::size_t kChunk = 4096;  // well below a generator's largest request
  for (std::size_t done = 0; done < count; done += kChunk) {
    const std::size_t size = std::min(kChunk, count - done);
    if (EVP_RAND_generate(generator, bytes + done, size, 0, 0, nullptr, 0) != 1) return false;
  }
  return true;
}

X509 *ReadX509(const unsigned char **cursor, std::size_t length)
{
  if (!cursor || !*cursor || length == 0 || length > static_cast<std::size_t>(LONG_MAX)) return nullptr;
  OSSL_LIB_CTX *context = OpenSslContext();
  X509 *certificate = context ? X509_new_ex(context, nullptr) : nullptr;
  if (!certificate) return nullptr;
  X509 *read = d2i_X509(&certificate, cursor, static_cast<long>(length));
  if (!read) X509_free(certificate);  // null when the failed read freed it already
  return read;
}

}  // namespace platform
