#include "process_objects.h"

#include <atomic>
#include <exception>
#include <mutex>

namespace velstor {

namespace {

// A holder that lives until the process is gone: no destructor of it runs at exit.
template <class T>
std::unique_ptr<T> &KeptForever() {
  return *new std::unique_ptr<T>();
}

}  // namespace

std::unique_ptr<DebugClass> &theInternalLog = KeptForever<DebugClass>();
std::unique_ptr<DebugClass> &theExportLog = KeptForever<DebugClass>();
std::unique_ptr<CryptokiLibrary> &theCryptokiLibrary = KeptForever<CryptokiLibrary>();
std::unique_ptr<PinManager> &thePinManager = KeptForever<PinManager>();
std::unique_ptr<DebugClass> &thePinDialogLog = KeptForever<DebugClass>();

namespace {

// Stands in for the loader's lock: two threads loading the library attach one at a time.
std::mutex attachMutex;
// Set once every object is built; never cleared, as the objects are never torn down.
std::atomic<bool> attached{false};

void ReleaseAll() {
  thePinDialogLog.reset();
  thePinManager.reset();
  theCryptokiLibrary.reset();
  theExportLog.reset();
  theInternalLog.reset();
}

}  // namespace

bool Attached() { return attached.load(); }

bool AttachProcess() {
  std::lock_guard<std::mutex> lock(attachMutex);
  if (theCryptokiLibrary) return true;
  try {
    theInternalLog = std::make_unique<DebugClass>(false);
    theExportLog = std::make_unique<DebugClass>(true);
    theCryptokiLibrary = std::make_unique<CryptokiLibrary>();
    thePinManager = std::make_unique<PinManager>();
    ResetProviderCache();
    thePinDialogLog = std::make_unique<DebugClass>(false);
    attached = true;
    return true;
  } catch (const std::exception &) {
    ReleaseAll();
    return false;
  }
}

}  // namespace velstor
