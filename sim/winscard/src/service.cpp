/*
 * Keeps the state of the smart-card service in one singleton: the open contexts with the lists
 * allocated for each, the faults and the foreign readers. A caller establishes a context, lists
 * readers under it and releases it; an allocated list lives until FreeMemory or the release of its
 * context. The public methods that touch this state lock one non-recursive mutex themselves, so
 * they must not call each other. HandOut takes no lock and relies on ListReaders holding it.
 */
#include "service.h"

#include "reader_names.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace winscardsim {
namespace {

constexpr std::array<const char *, 4> kFunctionNames = {
    "SCardEstablishContext", "SCardReleaseContext", "SCardListReadersW", "SCardFreeMemory"};

// Folds A to Z only, whatever the locale; other characters must match exactly.
char16_t AsciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool SameGroup(std::u16string_view a, std::u16string_view b)
{
  // The sizes must be compared first, as std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char16_t x, char16_t y) { return AsciiLower(x) == AsciiLower(y); });
}

// Every reader belongs to the two standard groups and to no other.
bool NamesStandardGroup(LPCWSTR groups)
{
  if (!groups) return true;
  // Each step skips a name and its NUL, and the empty name at the end stops the loop. The list
  // must therefore end with two NULs. One standard group is enough, whatever else is named; an
  // empty list names none.
  for (const WCHAR *group = groups; *group; group += std::char_traits<char16_t>::length(group) + 1) {
    std::u16string_view name(group);
    if (SameGroup(name, u"SCard$AllReaders") || SameGroup(name, u"SCard$DefaultReaders")) return true;
  }
  return false;
}

}  // namespace

Service &Service::Instance()
{
  static Service service;
  return service;
}

LONG Service::Establish(DWORD scope, SCARDCONTEXT *context)
{
  if (!context) return SCARD_E_INVALID_PARAMETER;
  if (scope != SCARD_SCOPE_USER && scope != SCARD_SCOPE_TERMINAL && scope != SCARD_SCOPE_SYSTEM)
    return SCARD_E_INVALID_VALUE;
  std::lock_guard<std::mutex> lock(mutex_);
  // Handles are counted up, so a context opened after a release does not get the number just
  // released.
  SCARDCONTEXT handle = nextContext_++;
  contexts_[handle];
  *context = handle;
  return SCARD_S_SUCCESS;
}

LONG Service::Release(SCARDCONTEXT context)
{
  std::lock_guard<std::mutex> lock(mutex_);
  // Erasing the context also frees its lists, so pointers the caller still holds to them become
  // invalid.
  return contexts_.erase(context) ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG Service::ListReaders(SCARDCONTEXT context, LPCWSTR groups, LPWSTR readers, LPDWORD length)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (!contexts_.count(context)) return SCARD_E_INVALID_HANDLE;
  if (!length) return SCARD_E_INVALID_PARAMETER;
  if (!NamesStandardGroup(groups)) return SCARD_E_NO_READERS_AVAILABLE;
  // The state file is read under the lock. If that throws, the lock is released and Guarded
  // supplies the return code.
  std::vector<std::u16string> names = KnownReaders(foreignReaders_);
  if (names.empty()) return SCARD_E_NO_READERS_AVAILABLE;
  return HandOut(context, ToMultiString(names), readers, length);
}

// Lengths count characters, including every NUL. With readers null and an ordinary length, nothing
// is copied and only the length needed is written.
LONG Service::HandOut(SCARDCONTEXT context, const std::u16string &list, LPWSTR readers, LPDWORD length)
{
  const auto needed = static_cast<DWORD>(list.size());
  // Must be tested before the buffer case: as a number this is the largest DWORD, so it would pass
  // for a huge buffer and the list would be copied over the caller's pointer variable.
  if (*length == SCARD_AUTOALLOCATE) {
    auto *target = reinterpret_cast<WCHAR **>(readers);
    if (!target) return SCARD_E_INVALID_PARAMETER;
    auto block = std::make_unique<WCHAR[]>(list.size());
    std::copy(list.begin(), list.end(), block.get());
    *target = block.get();
    // The context owns the block from here on. Moving the unique_ptr does not move the characters,
    // so the address given to the caller stays valid.
    contexts_[context].push_back(std::move(block));
  } else if (readers) {
    // With 6 characters needed and *length 5, *length becomes 6 and the buffer is left untouched.
    if (*length < needed) {
      *length = needed;
      return SCARD_E_INSUFFICIENT_BUFFER;
    }
    std::copy(list.begin(), list.end(), readers);
  }
  *length = needed;
  return SCARD_S_SUCCESS;
}

LONG Service::FreeMemory(SCARDCONTEXT context, LPCVOID block)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = contexts_.find(context);
  if (found == contexts_.end()) return SCARD_E_INVALID_HANDLE;
  Lists &lists = found->second;
  // Matches by exact address within this context only; a list of another context is refused.
  auto list = std::find_if(lists.begin(), lists.end(),
                           [block](const std::unique_ptr<WCHAR[]> &l) { return l.get() == block; });
  if (list == lists.end()) return SCARD_E_INVALID_PARAMETER;
  lists.erase(list);
  return SCARD_S_SUCCESS;
}

bool Service::IsFunctionName(const std::string &function)
{
  return std::find(kFunctionNames.begin(), kFunctionNames.end(), function) != kFunctionNames.end();
}

void Service::SetFault(const std::string &function, DWORD count, LONG code)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (count == 0)
    faults_.erase(function);
  else
    faults_[function] = Fault{count, code};
}

std::optional<LONG> Service::TakeFault(const std::string &function)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto fault = faults_.find(function);
  if (fault == faults_.end()) return std::nullopt;
  LONG code = fault->second.code;
  // SetFault stores no count of 0, so this cannot wrap. A count of 2 fails two calls, and the
  // second removes the fault.
  if (--fault->second.count == 0) faults_.erase(fault);
  return code;
}

void Service::AttachForeignReader(std::u16string name)
{
  std::lock_guard<std::mutex> lock(mutex_);
  foreignReaders_.push_back(std::move(name));
}

void Service::Reset()
{
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  foreignReaders_.clear();
}

DWORD Service::OpenContexts() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<DWORD>(contexts_.size());
}

DWORD Service::AllocatedLists() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  DWORD count = 0;
  // Lists of released contexts went with them, so only open contexts are counted.
  for (const auto &context : contexts_) count += static_cast<DWORD>(context.second.size());
  return count;
}

}  // namespace winscardsim
