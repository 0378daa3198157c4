#include "locked_module.h"

namespace velstor {

namespace {

CK_FUNCTION_LIST *realList = nullptr;

// One forwarding function per entry of the list, deduced from the entry's own type.
template <auto Entry, class Function>
struct LockedEntry;

template <auto Entry, class... Args>
struct LockedEntry<Entry, CK_RV (*)(Args...)> {
  static CK_RV Call(Args... args) {
    std::lock_guard<std::mutex> lock(ModuleCallLock());
    return (realList->*Entry)(args...);
  }
};

CK_FUNCTION_LIST BuildLockedList(CK_FUNCTION_LIST *real) {
  realList = real;
  CK_FUNCTION_LIST locked = *real;
#define LOCKED(name) \
  locked.name = &LockedEntry<&CK_FUNCTION_LIST::name, decltype(CK_FUNCTION_LIST::name)>::Call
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
#undef LOCKED
  return locked;
}

}  // namespace

std::mutex &ModuleCallLock() {
  static std::mutex &lock = *new std::mutex;  // outlives every caller, also at exit
  return lock;
}

CK_FUNCTION_LIST *LockedFunctionList(CK_FUNCTION_LIST *real) {
  static CK_FUNCTION_LIST &locked = *new CK_FUNCTION_LIST(BuildLockedList(real));
  return &locked;
}

}  // namespace velstor
