/*
 * Opens a provider handle: the requested name must be among the registered aliases, then a card
 * reader slot is chosen, a session is opened on it, and the record is registered, cached and
 * handed out. The slot is the first one with a token when there is a single token or no window may
 * be shown; otherwise the reader name of the cached provider or of the dialog decides. Each helper
 * reports its failure through the ExportFrame and returns the status, which ends the call. Until
 * the session is open a smart pointer owns the record, so a failed step releases it.
 */
#include "entry_points.h"

#include "export_frame.h"
#include "handle_table.h"
#include "process_objects.h"
#include "provider_record.h"
#include "slot_selection.h"

#include "dialogs/select_card_reader.h"

#include "platform/file_check_scope.h"
#include "platform/registry.h"

#include <string_view>

namespace velstor {

namespace {

const WCHAR kRegistrationKey[] =
    u"System\\CurrentControlSet\\Control\\Cryptography\\Providers\\Tarvonic KSP v1.0";
// A size in bytes, so the array below holds 1024 UTF-16 units. A longer alias list makes the
// registry call fail and counts as Unreadable.
constexpr DWORD kAliasesBytes = 2048;

// Unreadable is kept apart from NotListed because the caller maps them to different errors:
// NTE_INTERNAL_ERROR for the registry, NTE_INVALID_PARAMETER for the name.
enum class AliasCheck { Listed, NotListed, Unreadable };

AliasCheck CheckAliases(const WCHAR *name) {
  WCHAR aliases[kAliasesBytes / sizeof(WCHAR)] = {};
  DWORD size = kAliasesBytes;
  // The sub-key opened, read and closed in one registry call.
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRegistrationKey, u"Aliases",
                   RRF_RT_REG_MULTI_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, aliases, &size) != ERROR_SUCCESS)
    return AliasCheck::Unreadable;
  // The call has set the size to the bytes it wrote; as a count of units it bounds both loops
  // below.
  const std::size_t units = size / sizeof(WCHAR);
  // A multi-string holds strings that each end in a zero, with an empty one at the end. For AB, CD
  // the units are A B 0 C D 0 0: the first string spans 0 to 2, the next starts at 3 and ends at
  // 5, and the zero at 6 stops the walk.
  for (std::size_t at = 0; at < units && aliases[at] != u'\0';) {
    std::size_t end = at;
    while (end < units && aliases[end] != u'\0') ++end;
    // The whole alias has to match, including upper and lower case; a name that only begins like
    // an alias is not listed.
    if (std::u16string_view(aliases + at, end - at) == name) return AliasCheck::Listed;
    at = end + 1;
  }
  return AliasCheck::NotListed;
}

// The slots with a token, as far as the module filled the list.
struct TokenSlots {
  // The count and the list come from separate module calls, so a card pulled out in between can
  // leave a count of 1 beside an empty list. The choice of path goes by the count, but the list is
  // tested before a slot is taken from it.
  CK_ULONG count = 0;
  std::vector<CK_SLOT_ID> list;
};

TokenSlots ReadTokenSlots() {
  TokenSlots slots;
  CountSlots(Module(), true, slots.count);
  slots.list = ReadSlots(Module(), true, slots.count);
  return slots;
}

// Takes the first slot of the list without asking. The slot number is written after the reader
// name has been stored, so a failure here leaves slotId as it was.
SECURITY_STATUS DefaultSlot(ExportFrame &frame, VELDAKSP_PROVIDER &provider,
                            const TokenSlots &slots) {
  if (slots.list.empty())
    return frame.Fail(NTE_FAIL, "NTE_FAIL: No active slot was found");
  CK_SLOT_INFO info{};
  if (Module().C_GetSlotInfo(slots.list.front(), &info) != CKR_OK)
    return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: GetSlotInfo failed");
  if (!SetReaderName(provider, ReaderNameOfSlot(info)))
    return frame.Fail(NTE_NO_MEMORY, "NTE_NO_MEMORY: Not enough memory to allocate for pProvider");
  provider.slotId = slots.list.front();
  theExportLog->LogWideString("Defaulted to reader: ", provider.pszReaderName);
  return ERROR_SUCCESS;
}

// The reader of the cached provider, else the user's choice.
SECURITY_STATUS ChooseReader(ExportFrame &frame, WCHAR *reader) {
  frame.Line("Checking provider cache");
  if (CopyCachedReaderName(reader, kReaderNameCapacity)) {
    frame.Line("Provider set");
    return ERROR_SUCCESS;
  }
  frame.Line("Provider not set");
  const DialogTrace trace = [](const char *line) { theInternalLog->Log(line); };
  // Any result of the dialog other than success is reported as a cancelled operation.
  if (SelectCardReader(reader, trace) != ERROR_SUCCESS)
    return frame.Fail(ERROR_CANCELLED, "ERROR_CANCELLED: The operation was cancelled.");
  theExportLog->LogWideString("Acquired ", reader);
  return ERROR_SUCCESS;
}

// Turns the chosen reader name back into a slot by comparing it with the name of each listed slot;
// the first equal name wins. A slot whose information cannot be read ends the search with an
// error, even if the wanted reader would come later in the list.
SECURITY_STATUS FindChosenSlot(ExportFrame &frame, VELDAKSP_PROVIDER &provider,
                               const std::vector<CK_SLOT_ID> &slots, const WCHAR *reader) {
  const std::u16string chosen = ReaderNameOfChoice(reader);
  frame.Line("Iterating through slot list");
  for (const CK_SLOT_ID slot : slots) {
    CK_SLOT_INFO info{};
    if (Module().C_GetSlotInfo(slot, &info) != CKR_OK)
      return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: GetSlotInfo failed");
    const std::u16string name = ReaderNameOfSlot(info);
    theExportLog->LogWideString("Found slot: ", name.c_str());
    if (name != chosen) continue;
    theExportLog->LogWideString("Reader name acquired. Setting active slot to ", name.c_str());
    if (!SetReaderName(provider, name))
      return frame.Fail(NTE_NO_MEMORY, "NTE_NO_MEMORY: Not enough memory to allocate for pProvider");
    provider.slotId = slot;
    return ERROR_SUCCESS;
  }
  return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: Selected reader not found.");
}

SECURITY_STATUS ChooseSlot(ExportFrame &frame, VELDAKSP_PROVIDER &provider, DWORD dwFlags) {
  CK_ULONG slotCount = 0;
  // This first count includes slots without a token, which separates a system with no reader at
  // all from one whose readers are empty; the second case may still be solved by the user in the
  // dialog.
  if (CountSlots(Module(), false, slotCount) != CKR_OK)
    return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: C_GetSlotList failed");
  if (slotCount == 0) return frame.Fail(NTE_FAIL, "NTE_FAIL: No slot found");
  ReadSlots(Module(), false, slotCount);

  const bool silent = (dwFlags & NCRYPT_SILENT_FLAG) != 0;
  TokenSlots tokens = ReadTokenSlots();
  if (tokens.count == 0 && silent)
    return frame.Fail(NTE_FAIL, "NTE_FAIL: No active slot was found and NCRYPT_SILENT_FLAG is set");
  if (tokens.count > 1 && silent)
    frame.Line("Multiple slots are detected but NCRYPT_SILENT_FLAG is set. Defaulting to first slot.");
  // A single token leaves nothing to choose, and a silent call may not ask. What goes on below is
  // a call that may show a window and found either no token or several, so a reader has to be
  // named.
  if (silent || tokens.count == 1) return DefaultSlot(frame, provider, tokens);

  WCHAR reader[kReaderNameCapacity] = {};
  if (const SECURITY_STATUS status = ChooseReader(frame, reader); status != ERROR_SUCCESS)
    return status;
  if (tokens.list.empty()) {
    // The user may have inserted a card while the dialog was open.
    tokens = ReadTokenSlots();
    if (tokens.list.empty()) return frame.Fail(NTE_FAIL, "NTE_FAIL: No active slot was found");
  }
  return FindChosenSlot(frame, provider, tokens.list, reader);
}

SECURITY_STATUS OpenProviderWork(ExportFrame &frame, NCRYPT_PROV_HANDLE *phProvider,
                                 LPCWSTR pszProviderName, DWORD dwFlags) {
  // Tested before the arguments, so a library that did not initialize reports that even when a
  // pointer is null as well.
  if (!Attached())
    return frame.Fail(NTE_PROVIDER_DLL_FAIL,
                      "NTE_PROVIDER_DLL_FAIL: The provider library did not initialize");
  if (!phProvider)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: phProvider is NULL");
  if (!pszProviderName)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszProviderName is NULL");
  switch (CheckAliases(pszProviderName)) {
    case AliasCheck::Unreadable:
      return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: OpenProvider::RegGetValue");
    case AliasCheck::NotListed:
      return frame.Fail(NTE_INVALID_PARAMETER,
                        "NTE_INVALID_PARAMETER: pszProviderName does not match the registered "
                        "provider name");
    case AliasCheck::Listed:
      break;
  }
  // Owns the record from here on; the returns below free it without further code.
  ProviderRecordPtr provider = NewProviderRecord(pszProviderName);
  if (!provider)
    return frame.Fail(NTE_NO_MEMORY, "NTE_NO_MEMORY: Not enough memory to allocate for pProvider");
  if (const SECURITY_STATUS status = ChooseSlot(frame, *provider, dwFlags); status != ERROR_SUCCESS)
    return status;
  // PKCS#11 requires CKF_SERIAL_SESSION on every session. The slot must have been chosen before
  // this call, since slotId is set there.
  if (Module().C_OpenSession(provider->slotId, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr,
                             nullptr, &provider->hSession) != CKR_OK)
    return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: Error in opening PKCS#11 session");
  frame.Line("Caching provider instance");
  // Ownership leaves the smart pointer only after the last step that returns a failure status;
  // from here the record lives on behind the handle.
  VELDAKSP_PROVIDER *opened = provider.release();
  RegisterProvider(opened);
  // Cached before it is handed out: once the caller has it, a free of it clears the cache.
  CacheProviderInstance(opened);
  *phProvider = reinterpret_cast<NCRYPT_PROV_HANDLE>(opened);
  frame.Arg("Provider handle retrieved: ", opened);
  return ERROR_SUCCESS;
}

}  // namespace

SECURITY_STATUS OpenProvider(NCRYPT_PROV_HANDLE *phProvider, LPCWSTR pszProviderName,
                             DWORD dwFlags) {
  // The aliases and the cache switch come from one version of the registry files.
  const platform::FileCheckScope oneLookPerFile;
  ExportFrame frame("VELDAKSPOpenProvider");
  frame.Arg("phProvider       : ", phProvider);
  frame.WideArg("pszProviderName  : ", pszProviderName);
  frame.Arg("dwFlags          : ", dwFlags);
  return Complete(frame, [&] { return OpenProviderWork(frame, phProvider, pszProviderName, dwFlags); });
}

}  // namespace velstor
