/*
 * Wraps calloc and free as a pair, so both ends use the same heap.
 */
#include "provider_heap.h"

#include <cstdlib>

namespace velstor {

void *AllocateCallerBuffer(std::size_t size) { return std::calloc(1, size); }

void ReleaseCallerBuffer(void *buffer) { std::free(buffer); }

}  // namespace velstor
