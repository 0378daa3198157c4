#include "registry_store.h"

#include "file_io.h"
#include "parsed_file_cache.h"
#include "platform/create_files.h"
#include "platform/unique_fd.h"
#include "registry_text.h"

#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace platform::detail {
namespace {

// Every user of the machine reads the registry; only its owner writes it.
constexpr mode_t kRegistryFolderMode = 0755;

// Far above what the system and its tools ever store in one hive.
constexpr std::size_t kHiveFileCap = 16 * 1024 * 1024;

// The three hives of a few system roots.
constexpr std::size_t kCachedHiveFiles = 12;

std::string RegistryFolder() { return SystemRoot() + "/registry"; }

ParsedFileCache<RegistryHive> &HiveCache() {
  static ParsedFileCache<RegistryHive> cache(ParseHive, kCachedHiveFiles, kHiveFileCap);
  return cache;
}

// Under the lock the file is read afresh: the change must apply to the newest version.
RegistryHive ReadHiveFile(const HiveFile &file) {
  const auto text = ReadFileIfExists(file.path, kHiveFileCap);
  if (!text) return RegistryHive{};
  return ParseHive(*text, file.path);
}

// Held for one read-modify-write; the lock file lives as long as the registry folder, so
// that every process locks the same file.
class RegistryLock {
 public:
  explicit RegistryLock(const std::string &folder) {
    const auto path = folder + "/registry.lock";
    fd_ = OpenOrCreate(path, 0644);
    if (!fd_) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot lock " + path);
    }
  }

 private:
  UniqueFd fd_;  // closing it releases the lock
};

}  // namespace

HiveFile HiveFileOf(HiveId hive, View view, const MachineFacts &facts) {
  const auto folder = RegistryFolder();
  if (hive == HiveId::CurrentUser) return {folder, folder + "/HKCU.reg", "HKEY_CURRENT_USER"};
  // A 32-bit machine has one view; it is the one a 32-bit program sees on a 64-bit machine.
  if (facts.is64Bit && view == View::Bits64) {
    return {folder, folder + "/HKLM-64.reg", "HKEY_LOCAL_MACHINE, 64-bit view"};
  }
  return {folder, folder + "/HKLM-32.reg", "HKEY_LOCAL_MACHINE, 32-bit view"};
}

std::shared_ptr<const RegistryHive> LoadHive(const HiveFile &file) {
  if (auto hive = HiveCache().Get(file.path)) return hive;
  static const auto empty = std::make_shared<const RegistryHive>();
  return empty;
}

LSTATUS ModifyHive(const HiveFile &file, const std::function<LSTATUS(RegistryHive &)> &change) {
  if (!MakeFolders(file.folder, kRegistryFolderMode))
    throw std::system_error(errno, std::generic_category(), "cannot create " + file.folder);
  RegistryLock lock(file.folder);
  auto hive = ReadHiveFile(file);
  const auto status = change(hive);
  if (status != ERROR_SUCCESS) return status;
  // Whether or not the replacement got through, this thread's next read looks at the file.
  const ForgottenCheck forget(HiveCache(), file.path);
  ReplaceFileAtomically(file.path, FormatHive(hive, file.title));
  return ERROR_SUCCESS;
}

}  // namespace platform::detail
