/*
 * Loads the module, gets its function list through C_GetFunctionList, and finalizes and unloads it
 * at the end.
 */
#include "loaded_module.h"

#include <dlfcn.h>

#include <stdexcept>

namespace simtest {

LoadedModule::LoadedModule()
{
  handle_ = ::dlopen(VELDSIM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(Symbol("C_GetFunctionList"));
  if (getList(&list_) != CKR_OK || !list_) throw std::runtime_error("no function list");
}

LoadedModule::~LoadedModule()
{
  // Comes before dlclose, which may unmap the code that list_ leads to.
  if (list_) list_->C_Finalize(nullptr);
  ::dlclose(handle_);
}

const CK_TRV_EXTENSION_LIST &LoadedModule::Vendor() const
{
  // Relies on the module's list being the start of the larger vendor list.
  return reinterpret_cast<const CK_TRV_FUNCTION_LIST *>(list_)->vendor;
}

void *LoadedModule::Symbol(const char *name) const
{
  void *symbol = ::dlsym(handle_, name);
  if (!symbol) throw std::runtime_error(std::string("missing symbol ") + name);
  return symbol;
}

}  // namespace simtest
