#include "login.h"

#include "process_objects.h"
#include "provider_record.h"
#include "status_mapping.h"

#include "dialogs/show_pin_dialog.h"

#include "vendor/veld_pkcs11.h"
#include "platform/winscard.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace velstor {
namespace {

CK_RV VendorLogin(CK_SESSION_HANDLE session, const BYTE *pin, CK_ULONG length)
{
  // The vendor's login is not part of the standard list and is found by its position in the table
  // behind it.
  const auto login = reinterpret_cast<CK_C_TRV_Login>(ck_trv_function_at(&Module(), CK_TRV_POS_LOGIN));
  if (!login) return CKR_FUNCTION_NOT_SUPPORTED;
  return login(session, CKU_USER, const_cast<CK_UTF8CHAR_PTR>(pin), length);
}

// What a token answers to a wrong or locked PIN: the PIN will not work again.
bool Refused(CK_RV rv) { return (rv >= 1 && rv <= 14) || rv == CKR_PIN_INCORRECT || rv == CKR_PIN_LOCKED; }

// The dialog's view of the provider: its session, the token's serial number and the cache.
class DialogContext : public PinDialogContext {
 public:
  DialogContext(CK_SESSION_HANDLE session, const TokenSerial &serial) : session_(session), serial_(serial)
  {
    thePinDialogLog->Log("Setting cryptoki context");
    thePinDialogLog->Log("Setting cryptoki session handle");
    thePinDialogLog->Log("Setting pin cache context");
    thePinDialogLog->Log("Setting slot serial number");
  }

  CK_RV VendorLogin(const BYTE *pin, CK_ULONG length) override
  {
    // The qualifier selects the free function; the bare name would find this member instead.
    return velstor::VendorLogin(session_, pin, length);
  }

  void StorePinToCache(const BYTE *pin, DWORD length) override
  {
    thePinDialogLog->Log("Checking PIN cache setting");
    if (!PinCachingAllowed()) {
      thePinDialogLog->Log("PIN caching is not allowed");
      return;
    }
    thePinDialogLog->Log("Storing PIN to PIN cache");
    // StorePin reports success as 1, unlike GetPin with its status code. A failure is only logged.
    if (thePinManager->StorePin(serial_.data(), kTokenSerialBytes, pin, length) != 1)
      thePinDialogLog->Log("NTE_INTERNAL_ERROR: Failed to store pin to cache.");
  }

  void Trace(const char *line) override { thePinDialogLog->Log(line); }
  LONG MapModuleStatus(CK_RV rv) override { return CkrToSecurityStatus(rv); }

 private:
  CK_SESSION_HANDLE session_;
  TokenSerial serial_;
};

// The PIN dialog's busy flag, set for as long as this object holds it.
class BusyFlag {
 public:
  // Only the object that set the flag clears it, so a refused second request leaves the first
  // dialog's flag alone. Copying is ruled out because two owners would clear it twice.
  explicit BusyFlag(PinManager &manager) : manager_(manager), owned_(manager.TryMarkBusy()) {}
  ~BusyFlag()
  {
    if (owned_) manager_.ClearBusy();
  }
  BusyFlag(const BusyFlag &) = delete;
  BusyFlag &operator=(const BusyFlag &) = delete;
  bool Owned() const { return owned_; }

 private:
  PinManager &manager_;
  bool owned_;
};

// Ask means that a new PIN may help, Failed ends the login without a dialog.
enum class CacheOutcome { LoggedIn, Ask, Failed };

// The login with the cached PIN, under the PIN manager's lock; `pin` is the caller's, which
// wipes it again at its end.
CacheOutcome LoginWithCachedPin(const VELDAKSP_PROVIDER &provider, const TokenSerial &serial,
                                BYTE (&pin)[kMaxCachedPinBytes])
{
  DebugClass &log = *theInternalLog;
  std::lock_guard<std::recursive_mutex> lock(thePinManager->Lock());
  log.Log("Entering critical section");
  log.Log("Checking PIN cache");
  DWORD length = 0;
  SECURITY_STATUS status = thePinManager->GetPin(serial, nullptr, &length);
  if (status == NTE_NOT_FOUND) {
    log.Log("PIN cache is empty");
    return CacheOutcome::Ask;
  }
  if (status != ERROR_SUCCESS || length == 0 || length > kMaxCachedPinBytes) {
    log.Log("NTE_INTERNAL_ERROR: An internal error with the PIN cache has occured");
    return CacheOutcome::Failed;
  }
  log.Log("Retrieving PIN from cache");
  status = thePinManager->GetPin(serial, pin, &length);
  CacheOutcome outcome = CacheOutcome::Failed;
  if (status != ERROR_SUCCESS) {
    log.Log("NTE_INTERNAL_ERROR: An unexpected error has occured.");
  } else {
    const CK_RV rv = VendorLogin(provider.hSession, pin, length);
    // No cached PIN waits in memory while a dialog asks for another one.
    platform::SecureZero(pin, sizeof pin);
    if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) {
      outcome = CacheOutcome::LoggedIn;
    } else {
      log.LogHex("NTE_INTERNAL_ERROR: Unable to login using cached PIN. Error code: ", static_cast<DWORD>(rv));
      if (Refused(rv)) {
        // One try is all a cached PIN may cost: it is dropped and the user asked.
        thePinManager->RemovePin(serial);
        log.Log("The cached PIN was refused and is removed from the cache");
        outcome = CacheOutcome::Ask;
      }
    }
  }
  return outcome;
}

SECURITY_STATUS AskForPin(const VELDAKSP_PROVIDER &provider, const CK_TOKEN_INFO &info,
                          DialogContext &context)
{
  DebugClass &log = *theInternalLog;
  BusyFlag busy(*thePinManager);
  if (!busy.Owned()) {
    log.Log("Another PIN dialog is open");
    log.Log("SCARD_W_CANCELLED_BY_USER: PIN submission has been cancelled by the user.");
    return SCARD_W_CANCELLED_BY_USER;
  }
  PinDialog dialog(context, CaptionLabel(info.label), provider.hWnd);
  LONG result = kDialogCancel;
  {
    // While the dialog waits for the user, other callers of the module go on; the dialog's
    // own login takes the lock for its one call.
    const ModuleLockReleased waiting;
    result = ShowPinDialog(dialog);
  }
  // The provider may have been freed while the lock was given up.
  if (!IsLiveProvider(reinterpret_cast<NCRYPT_PROV_HANDLE>(&provider))) {
    log.Log("NTE_INVALID_HANDLE: The provider was freed while the PIN dialog was open");
    return NTE_INVALID_HANDLE;
  }
  if (result == kDialogOk) return ERROR_SUCCESS;
  if (result == kDialogCancel) {
    log.Log("SCARD_W_CANCELLED_BY_USER: PIN submission has been cancelled by the user.");
    return SCARD_W_CANCELLED_BY_USER;
  }
  log.LogHex("Login dialog exited with code: ", static_cast<DWORD>(result));
  return dialog.EditFailed() ? NTE_INTERNAL_ERROR : NTE_NOT_FOUND;
}

}  // namespace

SECURITY_STATUS Login(VELDAKSP_PROVIDER *provider, DWORD flags)
{
  if (!theInternalLog) return NTE_INVALID_PARAMETER;
  DebugClass &log = *theInternalLog;
  if (!provider) {
    log.Log("NTE_INVALID_PARAMETER - Provider context is NULL");
    return NTE_INVALID_PARAMETER;
  }
  if (!theCryptokiLibrary) {
    log.Log("NTE_INVALID_PARAMETER - Cryptoki library context is NULL");
    return NTE_INVALID_PARAMETER;
  }
  if (!thePinManager) {
    log.Log("NTE_INVALID_PARAMETER - PIN Manager context is NULL");
    return NTE_INVALID_PARAMETER;
  }
  // The login's calls and the operation behind it meet no other thread's call.
  const std::lock_guard<ModuleLock> unit(ModuleCallLock());
  log.Log("Retrieving token info");
  CK_TOKEN_INFO info{};
  BYTE pin[kMaxCachedPinBytes] = {};
  std::optional<DialogContext> context;
  SECURITY_STATUS status = ERROR_SUCCESS;
  if (Module().C_GetTokenInfo(provider->slotId, &info) != CKR_OK) {
    log.Log("\tNTE_INTERNAL_ERROR: Failed to retrieve token info");
    status = NTE_INTERNAL_ERROR;
  } else {
    TokenSerial serial;
    std::copy_n(info.serialNumber, kTokenSerialBytes, serial.begin());
    context.emplace(provider->hSession, serial);
    switch (LoginWithCachedPin(*provider, serial, pin)) {
      case CacheOutcome::LoggedIn: status = ERROR_SUCCESS; break;
      case CacheOutcome::Failed: status = NTE_INTERNAL_ERROR; break;
      case CacheOutcome::Ask:
        if (flags & NCRYPT_SILENT_FLAG) {
          log.Log("NTE_SILENT_CONTEXT: The PIN is needed and no window may be shown");
          status = NTE_SILENT_CONTEXT;
        } else {
          status = AskForPin(*provider, info, *context);
        }
        break;
    }
  }
  log.Log("Initiating cleanup routine - Login");
  if (context) {
    log.Log("Deleting Login Dialog");
    context.reset();
  }
  log.Log("Securely clearing PIN buffer");
  platform::SecureZero(pin, sizeof pin);
  log.Log("Pin buffer cleared");
  log.Log("Cleanup routine success - Login");
  return status;
}

SECURITY_STATUS LogoutToken(VELDAKSP_PROVIDER *provider)
{
  if (!provider || !theCryptokiLibrary) return NTE_INVALID_PARAMETER;
  const CK_RV rv = Module().C_Logout(provider->hSession);
  // Not being logged in counts as logged out, so the PIN is deleted in that case too.
  if (rv != CKR_OK && rv != CKR_USER_NOT_LOGGED_IN) return NTE_INTERNAL_ERROR;
  DeletePin(*provider);
  return ERROR_SUCCESS;
}

}  // namespace velstor
