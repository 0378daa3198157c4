// The provider's process-wide objects, built in this order while the library attaches to the
// process and kept until the process ends.
#pragma once

#include "cryptoki_library.h"
#include "debug_class.h"
#include "pin_manager.h"
#include "provider_cache.h"

#include <memory>

namespace velstor {

// Never destroyed, not even while the process exits: a caller's own clean-up at exit may
// still free its handles through the entry points.
extern std::unique_ptr<DebugClass> &theInternalLog;
extern std::unique_ptr<DebugClass> &theExportLog;
extern std::unique_ptr<CryptokiLibrary> &theCryptokiLibrary;
extern std::unique_ptr<PinManager> &thePinManager;
// theProviderCache: provider_cache.h
extern std::unique_ptr<DebugClass> &thePinDialogLog;

// Builds the objects when they are not built yet; false, with nothing left built, when the
// module cannot be loaded or initialised. Later attaches find them built and succeed.
bool AttachProcess();

// The module's standard function list, every call under the module lock, for the entry
// points (which reach it only after an attach).
inline CK_FUNCTION_LIST &Module() { return *theCryptokiLibrary->Locked(); }

// Whether the library's attach succeeded: before that, no entry point may reach the module
// or the logs.
bool Attached();

}  // namespace velstor
