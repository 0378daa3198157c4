#include "pin_manager.h"

#include "platform/debug_output.h"

namespace velstor {

PinManager::PinManager() {
  OutputDebugStringW(u"PinManager ctor - Entry");
  OutputDebugStringW(u"PinManager ctor - Exit");
}

}  // namespace velstor
