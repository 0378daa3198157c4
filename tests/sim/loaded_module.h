// The simulated module loaded with dlopen, as an application loads it: its function list
// and the test controls of that instance.
#pragma once

#include "vendor/veld_pkcs11.h"
#include "veldpkcs11/veldsim_control.h"

#include <string>

namespace simtest {

class LoadedModule {
 public:
  LoadedModule();  // loads VELDSIM_MODULE_PATH; throws when that fails
  ~LoadedModule();
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;

  CK_FUNCTION_LIST *List() const { return list_; }
  CK_FUNCTION_LIST &operator*() const { return *list_; }
  CK_FUNCTION_LIST *operator->() const { return list_; }
  const CK_TRV_EXTENSION_LIST &Vendor() const;
  void *Symbol(const char *name) const;

  template <class F>
  F Control(const char *name) const
  {
    return reinterpret_cast<F>(Symbol(name));
  }

 private:
  void *handle_ = nullptr;
  CK_FUNCTION_LIST *list_ = nullptr;
};

}  // namespace simtest
