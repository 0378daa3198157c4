/*
 * Lays out a simulated machine below the system root: folders, machine facts, registry keys and an
 * empty device state. The facts are saved twice. They go in first with administrator rights, which
 * hold while the registry keys and the device state are created, and last with the caller's own
 * values, so the final save must stay behind the other steps. Failures leave as exceptions,
 * UsageError for a root that already exists and mostly runtime_error for a step that failed, and
 * steps already done are not rolled back.
 */
#include "root_setup.h"

#include "command_line.h"
#include "platform/create_files.h"
#include "platform/file_names.h"
#include "platform/program_path.h"
#include "platform/registry.h"
#include "platform/wide_text.h"
#include "simtoken/devices.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace veldasim {

namespace {

const char16_t kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";
const char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char16_t kProviderKey[] =
    u"System\\CurrentControlSet\\Control\\Cryptography\\Providers\\Tarvonic KSP v1.0";
const char16_t kProviderName[] = u"Tarvonic KSP v1.0";
const DWORD kDefaultKeyLength = 2048;
constexpr mode_t kSharedFolderMode = 0755;

// Owns one registry handle. RegCreateKeyExW opens the key if it is there and creates it otherwise.
// When it fails the constructor throws, so the destructor does not run and no invalid handle is
// closed. Copying is deleted because two owners would close the same handle twice.
class OpenKey {
 public:
  OpenKey(const char16_t *path, REGSAM view) {
    const LSTATUS rv = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0,
                                       KEY_ALL_ACCESS | view, nullptr, &key_, nullptr);
    if (rv != ERROR_SUCCESS)
      throw std::runtime_error("cannot create a registry key (error " + std::to_string(rv) + ")");
  }
  ~OpenKey() { RegCloseKey(key_); }
  OpenKey(const OpenKey &) = delete;
  OpenKey &operator=(const OpenKey &) = delete;

  // The size is in bytes, not characters, and for text it must include the terminating NULs.
  void Set(const char16_t *name, DWORD type, const void *data, std::size_t size) {
    const LSTATUS rv = RegSetValueExW(key_, name, 0, type, static_cast<const BYTE *>(data),
                                      static_cast<DWORD>(size));
    if (rv != ERROR_SUCCESS)
      throw std::runtime_error("cannot write a registry value (error " + std::to_string(rv) + ")");
  }

 private:
  HKEY key_ = nullptr;
};

void CreateVendorKeys(bool is64Bit) {
  std::vector<REGSAM> views{KEY_WOW64_32KEY};
  // 64-bit Windows keeps separate Software keys for 32-bit and 64-bit programs, so both views get
  // the keys there.
  if (is64Bit) views.push_back(KEY_WOW64_64KEY);
  for (const REGSAM view : views) {
    // Opening is enough to make the two keys exist; no value is written, and both handles close at
    // the end of each pass.
    OpenKey sdk(kSdkKey, view);
    OpenKey run(kRunKey, view);
  }
  // The provider registration: the cryptography router reads it from the native view.
  OpenKey provider(kProviderKey, is64Bit ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
  std::u16string aliases(kProviderName);
  // A REG_MULTI_SZ needs one NUL behind each string and one more to end the list. The name has 17
  // characters, so 19 units or 38 bytes are written.
  aliases.push_back(u'\0');
  aliases.push_back(u'\0');
  provider.Set(u"Aliases", REG_MULTI_SZ, aliases.data(), aliases.size() * sizeof(char16_t));
  provider.Set(u"Default Key Length", REG_DWORD, &kDefaultKeyLength, sizeof kDefaultKeyLength);
  // The router loads the provider library from here: the one installed beside velda-sim.
  std::u16string image = platform::Utf8ToUtf16(platform::ProgramFolder() + "/" +
                                               platform::NativeFileName("velstor.dll"));
  // size() does not count a string's own terminator, so it is appended to become part of the
  // stored value.
  image.push_back(u'\0');
  provider.Set(u"Image", REG_SZ, image.data(), image.size() * sizeof(char16_t));
}

}  // namespace

void SetUpSystemRoot(const platform::MachineFacts &facts, bool replaceExisting) {
  namespace fs = std::filesystem;
  const std::string root = platform::SystemRoot();
  // The facts file marks a finished root. The test comes before any change, so a refused call
  // leaves the existing root as it was.
  if (!replaceExisting && fs::exists(fs::path(root) / "machine.conf"))
    throw UsageError("a system root already exists at " + root + " (use --force to replace it)");
  // Only these two folders are emptied; other files below the root stay. remove_all accepts a
  // folder that does not exist.
  if (replaceExisting) {
    fs::remove_all(fs::path(root) / "registry");
    fs::remove_all(fs::path(root) / "devices");
  }
  // Others read the machine's registry and folders; only the owner may change them.
  if (!platform::MakeFolders(root + "/Windows/Temp", kSharedFolderMode))
    throw std::runtime_error("cannot create " + root + "/Windows/Temp: " + std::strerror(errno));

  // The installation runs as an administrator; the user's own rights are set afterwards.
  platform::MachineFacts installer = facts;
  installer.isAdministrator = true;
  if (!platform::SaveMachineFacts(installer))
    throw std::runtime_error("cannot write the machine facts of " + root);
  CreateVendorKeys(facts.is64Bit);
  simtoken::CreateDeviceState(root, {}, replaceExisting);
  SetMachineFacts(facts);
}

void SetMachineFacts(const platform::MachineFacts &facts) {
  if (!platform::SaveMachineFacts(facts))
    throw std::runtime_error("cannot write the machine facts of " + platform::SystemRoot());
}

}  // namespace veldasim
