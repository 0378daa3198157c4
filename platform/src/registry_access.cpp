/*
 * Leads from a key location to the bytes in a caller's buffer. LocateSubKey extends a location,
 * ReadValue loads the hive file that HiveFileOf picks for it and copies the value out, and
 * CopyValueOut hands over the data. Exceptions raised on the way become result codes in
 * StatusOfCurrentException.
 */
#include "registry_access.h"

#include "platform/debug_output.h"
#include "registry_text.h"

#include <cstring>
#include <limits>
#include <new>
#include <system_error>

namespace platform::detail {
namespace {

void ReportFailure(const char *reason) noexcept {
  try {
    // Joining the text may itself throw, which must not leave a noexcept function.
    OutputDebugStringA((std::string("registry: ") + reason).c_str());
  } catch (const std::exception &) {
  }
}

}  // namespace

LSTATUS StatusOfCurrentException() noexcept {
  try {
    // Rethrowing lets the handlers below sort the exception by type; the specific ones must stand
    // before std::exception, which would catch them too.
    throw;
  } catch (const RegistryFileCorrupt &corrupt) {
    ReportFailure(corrupt.what());
    return ERROR_BADDB;
  } catch (const std::bad_alloc &) {
    // Nothing is reported here, as composing the message would need memory again.
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::system_error &failure) {
    ReportFailure(failure.what());
    return ERROR_REGISTRY_IO_FAILED;
  } catch (const std::exception &failure) {
    // The machine facts cannot be read: the registry's own settings are broken.
    ReportFailure(failure.what());
    return ERROR_BADDB;
  } catch (...) {
    ReportFailure("unknown failure");
    return ERROR_REGISTRY_IO_FAILED;
  }
}

LSTATUS LocateSubKey(const KeyLocation &parent, LPCWSTR subKey, REGSAM viewFlags,
                     KeyLocation &child) {
  const bool want32 = (viewFlags & KEY_WOW64_32KEY) != 0;
  const bool want64 = (viewFlags & KEY_WOW64_64KEY) != 0;
  if (want32 && want64) return ERROR_INVALID_PARAMETER;
  // Hive and access carry over from the parent, and so does the view unless a flag picks another.
  // Callers set the access themselves afterwards.
  child = parent;
  if (want32) child.view = View::Bits32;
  if (want64) child.view = View::Bits64;
  const auto relative = NameOrEmpty(subKey);
  if (relative.empty()) return ERROR_SUCCESS;
  if (!IsValidKeyPath(relative)) return ERROR_INVALID_PARAMETER;
  // The separator is left out directly below a root, whose path is empty: "A" below "" gives "A",
  // below "B" it gives "B\A".
  if (!child.path.empty()) child.path += u'\\';
  child.path += relative;
  return ERROR_SUCCESS;
}

HiveFile HiveFileOf(const KeyLocation &key, const MachineFacts &facts) {
  return HiveFileOf(key.hive, key.view, facts);
}

LSTATUS ReadValue(const KeyLocation &key, LPCWSTR name, const MachineFacts &facts,
                  RegistryValue &value) {
  // This local keeps the hive loaded while stored and found point into it.
  const auto hive = LoadHive(HiveFileOf(key, facts));
  const auto *stored = hive->FindKey(key.path);
  if (stored == nullptr) return ERROR_FILE_NOT_FOUND;
  const auto *found = stored->FindValue(NameOrEmpty(name));
  if (found == nullptr) return ERROR_FILE_NOT_FOUND;
  value = *found;
  return ERROR_SUCCESS;
}

LSTATUS CopyValueOut(const std::vector<BYTE> &data, void *buffer, LPDWORD size) {
  if (size == nullptr) return ERROR_SUCCESS;  // the caller only asked for the type
  if (data.size() > std::numeric_limits<DWORD>::max()) return ERROR_INVALID_PARAMETER;
  const auto needed = static_cast<DWORD>(data.size());
  // A short buffer stays untouched: no partial data is copied.
  if (buffer != nullptr && *size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (buffer != nullptr && needed > 0) std::memcpy(buffer, data.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

}  // namespace platform::detail
