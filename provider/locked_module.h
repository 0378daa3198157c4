// The module's standard function list with every entry behind one process-wide lock, so
// that the provider never has two threads inside the module at once, whatever the module
// promised when it was initialised (possibly by another component, without locking).
#pragma once

#include <p11-kit/pkcs11.h>

#include <mutex>

namespace velstor {

// The lock the provider holds around each call into the module.
std::mutex &ModuleCallLock();

// A copy of `real`, the vendor entries behind its standard ones included (so an entry
// found by its position is in the copy too), whose entries take ModuleCallLock() for the
// length of each call and forward to `real`. Builds the table once; later calls return the
// same table.
CK_FUNCTION_LIST *LockedFunctionList(CK_FUNCTION_LIST *real);

}  // namespace velstor
