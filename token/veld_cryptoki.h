// VELDACryptoki: the one object through which TAVLEN calls the token's PKCS#11 module,
// standard and vendor functions alike. Each method makes one module call (the object search
// three), turns its texts into the bytes the module expects, traces to theTestLog and
// returns the module's CK_RV unchanged. It never throws, shows, retries or locks: callers
// decide what a code means and keep two threads out of the module.
//
// Texts become bytes one per UTF-16 code unit, its low 8 bits, in zero-filled buffers of a
// fixed size (PINs 16 or 32 bytes, labels 32). A text that does not fit is refused without
// calling the module: CKR_PIN_LEN_RANGE for a PIN, CKR_ARGUMENTS_BAD for a label; cutting it
// would set or try a PIN the user never typed.
#pragma once

#include "vendor/veld_pkcs11.h"
#include <wx/string.h>

#include <cstddef>
#include <memory>
#include <string>

class wxDynamicLibrary;

class VELDACryptoki {
public:
  // The fixed buffers of the texts, in bytes (one per character); callers keep their PINs
  // and labels within them.
  static constexpr std::size_t kSetPinBytes = 32;
  static constexpr std::size_t kLabelBytes = 32;
  static constexpr std::size_t kLoginPinBytes = 16;
  static constexpr std::size_t kUnblockPinBytes = 16;

  // Loads "veldpkcs11.dll" (this platform's file for it) by bare name.
  VELDACryptoki();
  // Loads another module by its Windows file name; tests use it for their fixture modules.
  explicit VELDACryptoki(const std::string &moduleName);
  virtual ~VELDACryptoki();
  VELDACryptoki(const VELDACryptoki &) = delete;
  VELDACryptoki &operator=(const VELDACryptoki &) = delete;

  bool IsLoaded() const;
  // 0, CKR_GENERAL_ERROR without "C_GetFunctionList", CKR_FUNCTION_FAILED when no list came.
  CK_RV CheckFunctionList();

  CK_RV Initialize();
  CK_RV Finalize();
  CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList, CK_ULONG_PTR pulCount);
  CK_RV GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo);
  CK_RV GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
  // Always a read/write serial session without notify callback.
  CK_RV OpenSession(CK_SLOT_ID slotID, CK_SESSION_HANDLE_PTR phSession);
  CK_RV CloseSession(CK_SESSION_HANDLE hSession);
  CK_RV CloseAllSessions(CK_SLOT_ID slotID);
  CK_RV LogOut(CK_SESSION_HANDLE hSession);
  CK_RV SetPIN(CK_SESSION_HANDLE hSession, const wxString &currentPin, const wxString &newPin);
  CK_RV CreateCryptoObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                           CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phObject);
  CK_RV DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject);
  CK_RV GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
  CK_RV SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                          CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount);
  // One search of at most ulMaxObjectCount objects: init, one find, final. Once the init
  // succeeded the search is always finished; the first failure is the result.
  CK_RV FindObjects(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount,
                    CK_OBJECT_HANDLE_PTR phObject, CK_ULONG ulMaxObjectCount,
                    CK_ULONG_PTR pulObjectCount);

  // Vendor functions.
  CK_RV ChangeTokenName(CK_SESSION_HANDLE hSession, const wxString &label);
  CK_RV UnblockUserPIN(CK_SESSION_HANDLE hSession, const wxString &soPin,
                       const wxString &newUserPin);
  // The record's buffers stay the caller's; the module gets the address of this copy.
  CK_RV InitializeToken(CK_ULONG firstValue, CK_SLOT_ID slotID, TokenInitParams params);
  // The path goes as UTF-8 (this platform's file names), the password one byte per
  // character; both end with a NUL, the password's length counts characters.
  CK_RV LoadCertificate(CK_SESSION_HANDLE hSession, const wxString &path,
                        const wxString &password);
  CK_RV RefreshTokenFlag(CK_SLOT_ID slotID);
  CK_RV LogIn(CK_USER_TYPE userType, CK_SESSION_HANDLE hSession, const wxString &pin);
  CK_RV GetSOPINLengthRange(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo);
  CK_RV GetKeyPairIndex(CK_SESSION_HANDLE hSession, CK_ULONG direction, CK_ULONG keyIndex,
                        CK_BYTE_PTR pPartnerIndex);
  CK_RV GetPinVerificationStatus(CK_SESSION_HANDLE hSession, CK_BBOOL *pVerified);

private:
  std::unique_ptr<wxDynamicLibrary> m_pLib;
  CK_FUNCTION_LIST_PTR m_pFunctionList = nullptr;
};
