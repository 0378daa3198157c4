// The provider's own connection to the vendor's PKCS#11 module: loaded by name, its function
// list obtained and C_Initialize called once, when the library attaches. The module is never
// finalised and never unloaded.
#pragma once

#include "debug_class.h"

#include <p11-kit/pkcs11.h>

#include <stdexcept>

namespace velstor {

class ModuleLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CryptokiLibrary {
 public:
  // Throws ModuleLoadError with the failed step's text.
  CryptokiLibrary();
  CryptokiLibrary(const CryptokiLibrary &) = delete;
  CryptokiLibrary &operator=(const CryptokiLibrary &) = delete;

  bool LoadFunctionList();
  // The module's own list, its calls not serialised.
  CK_FUNCTION_LIST *Functions() const { return functions_; }
  // The standard and the vendor entries, each call under ModuleCallLock().
  CK_FUNCTION_LIST *Locked() const { return locked_; }

 private:
  void *library_ = nullptr;  // kept open for the life of the process
  CK_FUNCTION_LIST *functions_ = nullptr;
  CK_FUNCTION_LIST *locked_ = nullptr;
  DebugClass log_;
};

}  // namespace velstor
