#include "cryptoki_library.h"

#include "locked_module.h"

#include "platform/file_names.h"

#include <dlfcn.h>

namespace velstor {

namespace {

const char kModuleName[] = "veldpkcs11.dll";

[[noreturn]] void Fail(DebugClass &log, const char *line, const char *text) {
  log.Log(line);
  throw ModuleLoadError(text);
}

}  // namespace

CryptokiLibrary::CryptokiLibrary() {
  // By bare name, so that the loader's search finds it (the provider's own folder first).
  library_ = dlopen(platform::NativeFileName(kModuleName).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_)
    Fail(log_, "Failed to load PKCS#11 Library.\n", "Failed to load PKCS#11 Library.");
  log_.Log("PKCS#11 library loaded successfully");
  if (!LoadFunctionList())
    Fail(log_, "Failed to retrieve middleware function list.",
         "Failed to retrieve middleware function list.");
  log_.Log("PKCS#11 library function list retrieved");
  // Applications call a key storage provider from any thread: the module is told so, and
  // the provider serialises its own calls in any case (locked_module.h).
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  const CK_RV rv = locked_->C_Initialize(&args);
  if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
    Fail(log_, "Failed to intialize PKCS middleware.", "Failed to intialize PKCS middleware.");
  log_.Log("PKCS#11 library initialized successfully");
}

bool CryptokiLibrary::LoadFunctionList() {
  const auto getFunctionList =
      reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"));
  if (!getFunctionList) {
    log_.Log("Failed to get function list");
    return false;
  }
  log_.Log("Get Function List success");
  CK_FUNCTION_LIST *functions = nullptr;
  if (getFunctionList(&functions) != CKR_OK || functions == nullptr) {
    log_.Log("Failed to load function list");
    return false;
  }
  functions_ = functions;
  locked_ = LockedFunctionList(functions);
  log_.Log("Load Function List success");
  return true;
}

}  // namespace velstor
