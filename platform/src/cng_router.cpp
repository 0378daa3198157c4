/*
 * Finds a key storage provider by name and loads it into the process. The name picks a registry
 * key, whose Image value is the library to open; that library's own entry points then supply the
 * function table. A LoadedProvider holds the library handle and the table together, because the
 * table is usable only while the library stays open.
 */
#include "platform/cng_router.h"

#include "platform/registry.h"
#include "platform/registry_key.h"
#include "platform/wide_text.h"

#include <dlfcn.h>

#include <optional>
#include <string>
#include <utility>

namespace platform {

const WCHAR kCngProvidersKey[] = u"System\\CurrentControlSet\\Control\\Cryptography\\Providers";

namespace {


// A provider name is one key name: not empty and without a path separator.
bool IsProviderName(const WCHAR *name) {
  // A backslash would make the name reach a deeper key than a direct child of the providers key.
  if (name == nullptr || *name == u'\0') return false;
  for (const WCHAR *c = name; *c; ++c)
    if (*c == u'\\') return false;
  return true;
}

std::optional<std::string> RegisteredImage(const WCHAR *name) {
  std::u16string path(kCngProvidersKey);
  path += u'\\';
  path += name;
  const RegistryKey key(HKEY_LOCAL_MACHINE, path.c_str(), KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  if (!key.Get()) return std::nullopt;
  DWORD size = 0;
  // With no buffer, the first call only asks for the size in bytes; the second fetches the text.
  if (RegGetValueW(key.Get(), nullptr, u"Image", RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(WCHAR))
    return std::nullopt;
  std::u16string image(size / sizeof(WCHAR), u'\0');
  if (RegGetValueW(key.Get(), nullptr, u"Image", RRF_RT_REG_SZ, nullptr, image.data(), &size) !=
      ERROR_SUCCESS)
    return std::nullopt;
  // Cuts at the first NUL, so a terminator counted in size does not end up in the path. A value
  // with nothing before it counts as not registered.
  image.resize(WideLength(image.c_str()));
  if (image.empty()) return std::nullopt;
  return Utf16ToUtf8(image);
}

// The library handle closes itself unless it is handed on.
struct Library {
  void *handle = nullptr;
  ~Library() {
    if (handle) dlclose(handle);
  }
};

template <class F>
F Export(void *library, const char *name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

LoadedProvider::~LoadedProvider() { Reset(); }

LoadedProvider::LoadedProvider(LoadedProvider &&other) noexcept
    : library_(std::exchange(other.library_, nullptr)),
      table_(std::exchange(other.table_, nullptr)),
      imagePath_(std::move(other.imagePath_)) {}

LoadedProvider &LoadedProvider::operator=(LoadedProvider &&other) noexcept {
  if (this != &other) {
    // Closes the library held so far before its handle is overwritten; the self-check above keeps
    // a self-move from closing the one to be kept.
    Reset();
    library_ = std::exchange(other.library_, nullptr);
    table_ = std::exchange(other.table_, nullptr);
    imagePath_ = std::move(other.imagePath_);
  }
  return *this;
}

void *LoadedProvider::Symbol(const char *name) const {
  return library_ ? dlsym(library_, name) : nullptr;
}

void LoadedProvider::Reset() {
  table_ = nullptr;
  imagePath_.clear();
  // The exchange leaves library_ null, so a second Reset or the destructor does not close it
  // again.
  if (library_) dlclose(std::exchange(library_, nullptr));
}

SECURITY_STATUS OpenKeyStorageProvider(const WCHAR *name, LoadedProvider &out) {
  if (!IsProviderName(name)) return NTE_INVALID_PARAMETER;
  const std::optional<std::string> image = RegisteredImage(name);
  if (!image) return NTE_BAD_PROVIDER;

  // RTLD_NOW makes an unresolved function fail here rather than at its first call, and RTLD_LOCAL
  // keeps the provider's symbols from resolving those of libraries loaded later.
  Library library{dlopen(image->c_str(), RTLD_NOW | RTLD_LOCAL)};
  if (!library.handle) return NTE_PROV_DLL_NOT_FOUND;
  const auto dllMain = Export<DllMainFn>(library.handle, "DllMain");
  const auto getInterface =
      Export<GetKeyStorageInterfaceFn>(library.handle, "GetKeyStorageInterface");
  if (!dllMain || !getInterface) return NTE_PROV_DLL_NOT_FOUND;
  // dlopen does not call DllMain by itself, so it is called here, before the interface is asked
  // for.
  if (!dllMain(library.handle, DLL_PROCESS_ATTACH, nullptr)) return NTE_PROVIDER_DLL_FAIL;

  NCRYPT_KEY_STORAGE_FUNCTION_TABLE *table = nullptr;
  const NTSTATUS status = getInterface(name, &table, 0);
  if (status != ERROR_SUCCESS) return status;
  if (!table) return NTE_PROVIDER_DLL_FAIL;

  // Until here out is unchanged, so a failed open leaves its earlier provider in place. If both
  // are the same library, the new dlopen reference keeps it loaded through this Reset.
  out.Reset();
  out.library_ = std::exchange(library.handle, nullptr);
  out.table_ = table;
  out.imagePath_ = *image;
  return ERROR_SUCCESS;
}

}  // namespace platform
