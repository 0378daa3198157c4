// The OpenSSL library context of the library this code is linked into, with the default
// provider loaded in it explicitly, so that the host program's OpenSSL configuration (its
// providers, a FIPS setting, the algorithms it makes default) does not choose this library's
// cryptography. OpenSSL 3.0 still offers an operation on a key to an engine that the host
// made the default for the key's type, so keys are built under names that no engine is asked
// for (the RSA OID) and the rest of that road is the engine's.
//
// Made once on first use (thread-safe) and never freed: objects made with it may live until
// the process ends, and OpenSSL's own clean-up at exit must not meet a freed context. Each
// shared library linking this code keeps its own (the symbols stay inside the library).
#pragma once

#include <openssl/types.h>

#include <cstddef>

namespace platform {

// Null only when OpenSSL could make no context or load no default provider into it.
OSSL_LIB_CTX *OpenSslContext();

// Random bytes from the context's own generator. RAND_bytes / RAND_bytes_ex would answer
// from an engine that a host made the default random method.
bool OpenSslRandom(unsigned char *bytes, std::size_t count);

// A DER certificate read into an X509 of the context (its public key decoded there too);
// *cursor moves past what was read. Null when it cannot be read.
X509 *ReadX509(const unsigned char **cursor, std::size_t length);

}  // namespace platform
