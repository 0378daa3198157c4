#include "process_objects.h"

#include <exception>
#include <mutex>

namespace velstor {

std::unique_ptr<DebugClass> theInternalLog;
std::unique_ptr<DebugClass> theExportLog;
std::unique_ptr<CryptokiLibrary> theCryptokiLibrary;
std::unique_ptr<PinManager> thePinManager;
std::unique_ptr<DebugClass> thePinDialogLog;

namespace {

// Stands in for the loader's lock: two threads loading the library attach one at a time.
std::mutex attachMutex;

void ReleaseAll() {
  thePinDialogLog.reset();
  thePinManager.reset();
  theCryptokiLibrary.reset();
  theExportLog.reset();
  theInternalLog.reset();
}

}  // namespace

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
    return true;
  } catch (const std::exception &) {
    ReleaseAll();
    return false;
  }
}

}  // namespace velstor
