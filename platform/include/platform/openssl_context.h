// The OpenSSL library context of the library this code is linked into, with the default
// provider loaded in it explicitly, so that no OpenSSL configuration of the host program
// (its engines, providers, a FIPS setting) reaches this library's cryptography.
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
