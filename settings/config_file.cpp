#include "settings/config_file.h"

#include "platform/create_files.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {
namespace {

using platform::UniqueFd;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Far above the size of the 43 settings.
constexpr std::size_t kConfigFileCap = 1024 * 1024;

// A regular file that is not larger than a settings file can be: a larger one would be
// taken for an invalid file and overwritten with the defaults.
bool IsSettingsFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
         static_cast<std::uintmax_t>(status.st_size) <= kConfigFileCap;
}

}  // namespace

ConfigFile::ConfigFile(std::string folder, std::string fileName, std::string trustedBase)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)),
      m_trustedBase(std::move(trustedBase)) {
  while (m_trustedBase.size() > 1 && m_trustedBase.back() == '/') m_trustedBase.pop_back();
}

UniqueFd ConfigFile::OpenFolder() const {
  std::string base = m_trustedBase;
  std::string relative;
  if (!base.empty() && m_folder.size() > base.size() && m_folder.compare(0, base.size(), base) == 0 &&
      m_folder[base.size()] == '/') {
    relative = m_folder.substr(base.size() + 1);
  } else {
    // Outside the trusted folder only the folder itself must not be a link.
    const auto slash = m_folder.rfind('/');
    base = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_folder.substr(0, slash));
    relative = slash == std::string::npos ? m_folder : m_folder.substr(slash + 1);
  }
  return platform::OpenFolderBeneath(base, relative, kFolderMode);
}

PrepareResult ConfigFile::Prepare() {
  m_folderFd = OpenFolder();
  if (!m_folderFd) return PrepareResult::NotReady;

  UniqueFd created(::openat(m_folderFd.Get(), m_fileName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (created) return PrepareResult::Created;
  if (errno != EEXIST) return PrepareResult::NotReady;

  // O_NONBLOCK: a FIFO in the file's place must not hang the start.
  UniqueFd existing(::openat(m_folderFd.Get(), m_fileName.c_str(),
                             O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!existing || !IsSettingsFile(existing.Get())) return PrepareResult::NotReady;
  return PrepareResult::Existing;
}

std::optional<std::string> ConfigFile::ReadAll() const {
  if (!m_folderFd) return std::nullopt;
  try {
    return platform::ReadRegularFileAt(m_folderFd.Get(), m_fileName,
                                       m_folder + "/" + m_fileName, kConfigFileCap,
                                       platform::LinkRule::Refuse);
  } catch (const platform::FileReadError &) {
    return std::nullopt;  // read as a missing file: the store falls back to its defaults
  }
}

bool ConfigFile::Replace(std::string_view contents) const {
  if (!m_folderFd) return false;
  const auto failure = platform::ReplaceFileAt(m_folderFd.Get(), m_fileName, contents, kFileMode);
  // A folder that did not flush still holds the new file.
  return !failure || failure->FileReplaced();
}

}  // namespace settings
