// The C boundary of the service: each call checks for an injected fault, then forwards.
// Nothing thrown leaves it.
#include "service.h"
#include "winscard/winscard_sim_control.h"

#include "platform/wide_text.h"

#include <cstring>
#include <new>

using winscardsim::Service;

namespace {

// Runs one call on the service and turns whatever it throws into a return code, since an exception
// must not cross the C boundary. An unreadable state file met while listing readers, for instance,
// becomes SCARD_F_INTERNAL_ERROR.
template <typename Call>
LONG Guarded(const char *function, Call &&call)
{
  try {
    // The fault is taken before the call runs, so a failed call leaves contexts and lists
    // untouched. TakeFault has released the service's lock by the time the call takes it again.
    if (auto code = Service::Instance().TakeFault(function)) return *code;
    return call(Service::Instance());
  } catch (const std::bad_alloc &) {
    return SCARD_E_NO_MEMORY;
  } catch (...) {
    return SCARD_F_INTERNAL_ERROR;
  }
}

}  // namespace

LONG SCardEstablishContext(DWORD dwScope, LPCVOID, LPCVOID, LPSCARDCONTEXT phContext)
{
  return Guarded("SCardEstablishContext", [&](Service &s) { return s.Establish(dwScope, phContext); });
}

LONG SCardReleaseContext(SCARDCONTEXT hContext)
{
  return Guarded("SCardReleaseContext", [&](Service &s) { return s.Release(hContext); });
}

LONG SCardListReadersW(SCARDCONTEXT hContext, LPCWSTR mszGroups, LPWSTR mszReaders, LPDWORD pcchReaders)
{
  return Guarded("SCardListReadersW",
                 [&](Service &s) { return s.ListReaders(hContext, mszGroups, mszReaders, pcchReaders); });
}

LONG SCardFreeMemory(SCARDCONTEXT hContext, LPCVOID pvMem)
{
  return Guarded("SCardFreeMemory", [&](Service &s) { return s.FreeMemory(hContext, pvMem); });
}

LONG winscardsim_fail_next(const char *function, DWORD count, LONG code)
{
  // Null is tested first because IsFunctionName builds a std::string from the pointer.
  if (!function || !Service::IsFunctionName(function)) return SCARD_E_INVALID_PARAMETER;
  return Guarded("", [&](Service &s) {
    s.SetFault(function, count, code);
    return SCARD_S_SUCCESS;
  });
}

LONG winscardsim_attach_foreign_reader(const char *name)
{
  if (!name) return SCARD_E_INVALID_PARAMETER;
  const std::size_t bytes = std::strlen(name);
  // The limit counts UTF-8 bytes, not characters: 4096 bytes pass and 4097 are refused.
  if (bytes == 0 || bytes > 4096) return SCARD_E_INVALID_PARAMETER;
  return Guarded("", [&](Service &s) {
    // Converted inside Guarded, so a failure of the conversion also comes back as a code.
    s.AttachForeignReader(platform::Utf8ToUtf16(name));
    return SCARD_S_SUCCESS;
  });
}

// Open contexts and their lists survive a reset; the two counts below are not set back by it.
void winscardsim_reset(void) { Service::Instance().Reset(); }

DWORD winscardsim_open_contexts(void) { return Service::Instance().OpenContexts(); }

DWORD winscardsim_allocated_lists(void) { return Service::Instance().AllocatedLists(); }
