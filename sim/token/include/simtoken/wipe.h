// Wiping secrets (PINs, passwords, key material) before their memory is given back.
#pragma once

#include "simtoken/model.h"

#include <string>

namespace simtoken {

void Wipe(std::string &secret);
void Wipe(Bytes &secret);

// Bytes that are wiped when they go out of scope.
struct WipedBytes {
  Bytes bytes;
  WipedBytes() = default;
  WipedBytes(const WipedBytes &) = delete;
  WipedBytes &operator=(const WipedBytes &) = delete;
  ~WipedBytes() { Wipe(bytes); }
};

}  // namespace simtoken
