// The data a PKCS #1 v1.5 signature covers, chosen by the length of the value a caller hands
// over: a bare hash is wrapped in the DigestInfo of its algorithm, an already encoded
// DigestInfo (or the joined MD5 and SHA-1 hashes of TLS) goes as it is.
#pragma once

#include "token_objects/cryptoki_object.h"

#include <cstddef>
#include <optional>

namespace velstor {

// Nothing for a length that names no algorithm.
std::optional<ByteBuffer> SignatureInput(const unsigned char *value, std::size_t length);

}  // namespace velstor
