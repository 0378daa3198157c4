// The heap of the buffers the provider hands to its caller, released by FreeBuffer.
#pragma once

#include <cstddef>

namespace velstor {

// Zero-filled; null when memory runs out.
void *AllocateCallerBuffer(std::size_t size);
void ReleaseCallerBuffer(void *buffer);

}  // namespace velstor
