#include "locked_module.h"

#include "vendor/veld_pkcs11.h"

namespace velstor {

namespace {

// The module's own list of each kind, set once when the locked copy is built.
template <class List>
List *&RealList() {
  // Each list type has its own pointer. The generated functions have no argument to carry it, so
  // it must be set before the first call through the copy.
  static List *real = nullptr;
  return real;
}

// One forwarding function per entry of a list, deduced from the entry's own type.
template <class List, class Function, Function List::*Entry>
struct LockedEntry;

template <class List, class... Args, CK_RV (*List::*Entry)(Args...)>
struct LockedEntry<List, CK_RV (*)(Args...), Entry> {
  static CK_RV Call(Args... args) {
    std::lock_guard<ModuleLock> lock(ModuleCallLock());
    return (RealList<List>()->*Entry)(args...);
  }
};

// The vendor's module hands out its standard list with the vendor entries right behind it;
// the copy has both, so that an entry found by its position is locked as well.
CK_TRV_FUNCTION_LIST BuildLockedList(CK_FUNCTION_LIST *real) {
  // The cast relies on the vendor entries lying directly behind the standard list; with a plain
  // standard list the copy below would read past its end.
  auto *whole = reinterpret_cast<CK_TRV_FUNCTION_LIST *>(real);
  RealList<CK_FUNCTION_LIST>() = &whole->standard;
  RealList<CK_TRV_EXTENSION_LIST>() = &whole->vendor;
  // Starting from a full copy keeps the fields that are not replaced, such as the version.
  CK_TRV_FUNCTION_LIST copy = *whole;
  CK_FUNCTION_LIST &locked = copy.standard;
  CK_TRV_EXTENSION_LIST &vendor = copy.vendor;
// Both sides are built from one name, so an entry cannot forward to a different function.
#define LOCKED(name)                                                                   \
  locked.name = &LockedEntry<CK_FUNCTION_LIST, decltype(CK_FUNCTION_LIST::name),       \
                             &CK_FUNCTION_LIST::name>::Call
#define LOCKED_VENDOR(name)                                                                \
  vendor.name = &LockedEntry<CK_TRV_EXTENSION_LIST, decltype(CK_TRV_EXTENSION_LIST::name), \
                             &CK_TRV_EXTENSION_LIST::name>::Call
  LOCKED(C_Initialize);
  LOCKED(C_Finalize);
  LOCKED(C_GetInfo);
  LOCKED(C_GetFunctionList);
  LOCKED(C_GetSlotList);
  LOCKED(C_GetSlotInfo);
  LOCKED(C_GetTokenInfo);
  LOCKED(C_GetMechanismList);
  LOCKED(C_GetMechanismInfo);
  LOCKED(C_InitToken);
  LOCKED(C_InitPIN);
  LOCKED(C_SetPIN);
  LOCKED(C_OpenSession);
  LOCKED(C_CloseSession);
  LOCKED(C_CloseAllSessions);
  LOCKED(C_GetSessionInfo);
  LOCKED(C_GetOperationState);
  LOCKED(C_SetOperationState);
  LOCKED(C_Login);
  LOCKED(C_Logout);
  LOCKED(C_CreateObject);
  LOCKED(C_CopyObject);
  LOCKED(C_DestroyObject);
  LOCKED(C_GetObjectSize);
  LOCKED(C_GetAttributeValue);
  LOCKED(C_SetAttributeValue);
  LOCKED(C_FindObjectsInit);
  LOCKED(C_FindObjects);
  LOCKED(C_FindObjectsFinal);
  LOCKED(C_EncryptInit);
  LOCKED(C_Encrypt);
  LOCKED(C_EncryptUpdate);
  LOCKED(C_EncryptFinal);
  LOCKED(C_DecryptInit);
  LOCKED(C_Decrypt);
  LOCKED(C_DecryptUpdate);
  LOCKED(C_DecryptFinal);
  LOCKED(C_DigestInit);
  LOCKED(C_Digest);
  LOCKED(C_DigestUpdate);
  LOCKED(C_DigestKey);
  LOCKED(C_DigestFinal);
  LOCKED(C_SignInit);
  LOCKED(C_Sign);
  LOCKED(C_SignUpdate);
  LOCKED(C_SignFinal);
  LOCKED(C_SignRecoverInit);
  LOCKED(C_SignRecover);
  LOCKED(C_VerifyInit);
  LOCKED(C_Verify);
  LOCKED(C_VerifyUpdate);
  LOCKED(C_VerifyFinal);
  LOCKED(C_VerifyRecoverInit);
  LOCKED(C_VerifyRecover);
  LOCKED(C_DigestEncryptUpdate);
  LOCKED(C_DecryptDigestUpdate);
  LOCKED(C_SignEncryptUpdate);
  LOCKED(C_DecryptVerifyUpdate);
  LOCKED(C_GenerateKey);
  LOCKED(C_GenerateKeyPair);
  LOCKED(C_WrapKey);
  LOCKED(C_UnwrapKey);
  LOCKED(C_DeriveKey);
  LOCKED(C_SeedRandom);
  LOCKED(C_GenerateRandom);
  LOCKED(C_GetFunctionStatus);
  LOCKED(C_CancelFunction);
  LOCKED(C_WaitForSlotEvent);
  LOCKED_VENDOR(C_TRV_SetTokenLabel);
  LOCKED_VENDOR(C_TRV_UnblockUserPIN);
  LOCKED_VENDOR(C_TRV_InitToken);
  LOCKED_VENDOR(C_TRV_LoadCert);
  LOCKED_VENDOR(C_TRV_Unused72);
  LOCKED_VENDOR(C_TRV_RefreshTokenFlag);
  LOCKED_VENDOR(C_TRV_Login);
  LOCKED_VENDOR(C_TRV_GetPinMinMax);
  LOCKED_VENDOR(C_TRV_FindPriPubKey);
  LOCKED_VENDOR(C_TRV_Unused77);
  LOCKED_VENDOR(C_TRV_Unused78);
  LOCKED_VENDOR(C_TRV_PINVerificationStatus);
#undef LOCKED_VENDOR
#undef LOCKED
  return copy;
}

}  // namespace

void ModuleLock::TakeTurn(std::unique_lock<std::mutex> &guard) {
  const unsigned long long ticket = nextTicket_++;
  turn_.wait(guard, [this, ticket] { return serving_ == ticket; });
  owner_ = std::this_thread::get_id();
}

void ModuleLock::PassOn() {
  depth_ = 0;
  owner_ = std::thread::id();
  ++serving_;
  turn_.notify_all();
}

void ModuleLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (depth_ != 0 && owner_ == std::this_thread::get_id()) {
    ++depth_;
    return;
  }
  TakeTurn(guard);
  depth_ = 1;
}

void ModuleLock::unlock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (--depth_ == 0) PassOn();
}

unsigned ModuleLock::ReleaseAll() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return 0;
  const unsigned levels = depth_;
  PassOn();
  return levels;
}

void ModuleLock::Reacquire(unsigned levels) {
  if (levels == 0) return;
  std::unique_lock<std::mutex> guard(mutex_);
  TakeTurn(guard);
  depth_ = levels;
}

ModuleLock &ModuleCallLock() {
  static ModuleLock &lock = *new ModuleLock;  // outlives every caller, also at exit
  return lock;
}

CK_FUNCTION_LIST *LockedFunctionList(CK_FUNCTION_LIST *real) {
  // Initialised once even when threads arrive together, and never destroyed, so the pointer stays
  // valid during exit. A different `real` in a later call has no effect.
  static CK_TRV_FUNCTION_LIST &locked = *new CK_TRV_FUNCTION_LIST(BuildLockedList(real));
  return &locked.standard;
}

}  // namespace velstor
