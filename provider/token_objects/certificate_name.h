// A certificate's simple display name, formed as Windows forms it: the subject's common
// name, else its organisational unit, organisation or e-mail address, the first that exists.
#pragma once

#include <openssl/types.h>

#include <string>

namespace velstor {

// UTF-8; empty when the subject holds none of them.
std::string SimpleDisplayName(const X509 *certificate);

}  // namespace velstor
