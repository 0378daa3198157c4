/*
 * Loads a PKCS#11 module at run time and forwards calls to it through the function list the module
 * hands out. The constructor only loads the library; CheckFunctionList must then fetch the list
 * into m_pFunctionList, and until it succeeds the forwarding methods return
 * CKR_CRYPTOKI_NOT_INITIALIZED instead of crashing. The usual order is construct,
 * CheckFunctionList, Initialize, open a session, work, Finalize, destroy. Standard calls pick
 * their entry by member pointer in CallStandard, vendor calls by position in CallVendor, and both
 * end in CallEntry, which makes the call and traces its code. Methods that take PINs or labels
 * convert them to byte buffers first and may return before the module is reached.
 */
#include "token/veld_cryptoki.h"

#include "platform/file_names.h"
#include "token/cryptoki_trace.h"
#include "token/module_text.h"
#include "token/test_log.h"

#include <wx/dynlib.h>

namespace {

// Without a function list no entry can be reached; a null entry is one the module lacks.
template <typename Fn, typename... Args>
CK_RV CallEntry(const CryptokiTrace &trace, const char *function, CK_FUNCTION_LIST_PTR list,
                Fn entry, Args... args)
{
  // This code stands when the list is null, so a caller that skipped CheckFunctionList sees the
  // same result as one whose module was not initialized.
  CK_RV rv = CKR_CRYPTOKI_NOT_INITIALIZED;
  if (list) {
    rv = entry ? entry(args...) : CKR_FUNCTION_NOT_SUPPORTED;
  }
  return trace.Check(function, rv);
}

// The argument types are deduced apart from the entry's signature, so values convert at the call
// itself: the plain nullptr from Initialize becomes the pointer type that C_Initialize takes.
template <typename Fn, typename... Args>
CK_RV CallStandard(const CryptokiTrace &trace, const char *function, CK_FUNCTION_LIST_PTR list,
                   Fn CK_FUNCTION_LIST::*member, Args... args)
{
  // The list is tested here as well as in CallEntry because applying the member pointer to a null
  // list would already be undefined before CallEntry could refuse it.
  return CallEntry(trace, function, list, list ? list->*member : nullptr, args...);
}

// Vendor entries are taken by position behind the standard ones, not by name.
template <typename Fn, typename... Args>
CK_RV CallVendor(const CryptokiTrace &trace, const char *function, CK_FUNCTION_LIST_PTR list,
                 unsigned position, Args... args)
{
  // Fn cannot be deduced, so each caller names it. The cast hides a mismatch from the compiler:
  // position and function type must be changed together, or the module is called with the wrong
  // arguments.
  const Fn entry = list ? reinterpret_cast<Fn>(ck_trv_function_at(list, position)) : nullptr;
  return CallEntry(trace, function, list, entry, args...);
}

// A text longer than its buffer is refused rather than cut, so that no PIN or label reaches
// the token that the user did not type.
CK_RV RefuseTooLong(const CryptokiTrace &trace, CK_RV rv)
{
  // The refusal is traced under its own name, which tells it apart from the same code coming from
  // the module. The caller picks the code.
  return trace.Check("Text Too Long", rv);
}

}  // namespace

VELDACryptoki::VELDACryptoki() : VELDACryptoki("veldpkcs11.dll")
{
}

// m_pFunctionList stays null here even after a successful load. wxDL_VERBATIM keeps wxWidgets from
// appending an extension to the name, and wxDL_NOW resolves symbols during the load, so an
// unresolved function shows up here and not in a later call.
VELDACryptoki::VELDACryptoki(const std::string &moduleName)
    : m_pLib(std::make_unique<wxDynamicLibrary>())
{
  const CryptokiTrace trace("VELDACryptoki");
  // Bare name: the loader's search (the program folder through the executable's RPATH)
  // finds it. Failure is reported by IsLoaded, never by a message.
  m_pLib->Load(wxString::FromUTF8(platform::NativeFileName(moduleName)),
               wxDL_NOW | wxDL_VERBATIM | wxDL_QUIET);
}

// Sends neither C_Finalize nor C_CloseSession to the module, so callers finish with Finalize
// before the object goes. Function pointers taken from the list are invalid after the unload.
VELDACryptoki::~VELDACryptoki()
{
  theTestLog.Log("VELDACryptoki::~VELDACryptoki()", true);
  theTestLog.Log("VELDACryptoki::~VELDACryptoki() - Detach", true);
  // Detach takes the handle away from m_pLib, whose own destructor then has nothing to unload;
  // without it the library would be released twice. The handle is null when loading failed.
  const wxDllType handle = m_pLib->Detach();
  theTestLog.Log("VELDACryptoki::~VELDACryptoki() - Unload", true);
  if (handle) {
    wxDynamicLibrary::Unload(handle);
  }
}

// True says only that the library is in memory; it may still lack C_GetFunctionList, which
// CheckFunctionList finds out.
bool VELDACryptoki::IsLoaded() const
{
  return m_pLib->IsLoaded();
}

CK_RV VELDACryptoki::CheckFunctionList()
{
  const CryptokiTrace trace("CheckFunctionList");
  // The IsLoaded test matters because a symbol lookup with a null handle can search the whole
  // process on some systems and find another library's C_GetFunctionList. RawGetSymbol is used
  // since it logs no error when the symbol is absent.
  const auto getFunctionList =
      IsLoaded() ? reinterpret_cast<CK_C_GetFunctionList>(wxDynamicLibrary::RawGetSymbol(
                       m_pLib->GetLibHandle(), "C_GetFunctionList"))
                 : nullptr;
  // Covers both a library that did not load and one without the symbol; IsLoaded tells the two
  // apart.
  CK_RV rv = CKR_GENERAL_ERROR;
  if (getFunctionList) {
    // Only the list counts: a module may report an error and still hand out a usable list.
    static_cast<void>(getFunctionList(&m_pFunctionList));
    rv = m_pFunctionList ? CKR_OK : CKR_FUNCTION_FAILED;
  }
  return trace.Check("C_GetFunctionList", rv);
}

// The null argument tells the module that it will not be called from several threads at once, so
// callers must serialize their calls.
CK_RV VELDACryptoki::Initialize()
{
  const CryptokiTrace trace("Initialize");
  return CallStandard(trace, "C_Initialize", m_pFunctionList, &CK_FUNCTION_LIST::C_Initialize,
                      nullptr);
}

// The function list is kept, so Initialize can follow again without another CheckFunctionList.
CK_RV VELDACryptoki::Finalize()
{
  const CryptokiTrace trace("Finalize");
  return CallStandard(trace, "C_Finalize", m_pFunctionList, &CK_FUNCTION_LIST::C_Finalize,
                      nullptr);
}

// With a null pSlotList the module only writes the number of slots to pulCount. Otherwise pulCount
// must hold the array's capacity on entry, and slots added between the two calls can give
// CKR_BUFFER_TOO_SMALL.
CK_RV VELDACryptoki::GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR pSlotList,
                                 CK_ULONG_PTR pulCount)
{
  const CryptokiTrace trace("GetSlotList");
  return CallStandard(trace, "C_GetSlotList", m_pFunctionList, &CK_FUNCTION_LIST::C_GetSlotList,
                      tokenPresent, pSlotList, pulCount);
}

CK_RV VELDACryptoki::GetSlotInfo(CK_SLOT_ID slotID, CK_SLOT_INFO_PTR pInfo)
{
  const CryptokiTrace trace("GetSlotInfo");
  return CallStandard(trace, "C_GetSlotInfo", m_pFunctionList, &CK_FUNCTION_LIST::C_GetSlotInfo,
                      slotID, pInfo);
}

// The texts in the record are blank-padded and have no terminating NUL, so they must be read by
// field length.
CK_RV VELDACryptoki::GetTokenInfo(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
  const CryptokiTrace trace("GetTokenInfo");
  return CallStandard(trace, "C_GetTokenInfo", m_pFunctionList,
                      &CK_FUNCTION_LIST::C_GetTokenInfo, slotID, pInfo);
}

CK_RV VELDACryptoki::OpenSession(CK_SLOT_ID slotID, CK_SESSION_HANDLE_PTR phSession)
{
  const CryptokiTrace trace("OpenSession");
  // PKCS#11 requires the serial flag on every session; the read/write flag is what lets SetPIN and
  // changes to token objects work on it.
  const CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION;
  return CallStandard(trace, "C_OpenSession", m_pFunctionList, &CK_FUNCTION_LIST::C_OpenSession,
                      slotID, flags, static_cast<void *>(nullptr), CK_NOTIFY(nullptr),
                      phSession);
}

CK_RV VELDACryptoki::CloseSession(CK_SESSION_HANDLE hSession)
{
  const CryptokiTrace trace("CloseSession");
  return CallStandard(trace, "C_CloseSession", m_pFunctionList,
                      &CK_FUNCTION_LIST::C_CloseSession, hSession);
}

CK_RV VELDACryptoki::CloseAllSessions(CK_SLOT_ID slotID)
{
  const CryptokiTrace trace("CloseAllSessions");
  return CallStandard(trace, "C_CloseAllSessions", m_pFunctionList,
                      &CK_FUNCTION_LIST::C_CloseAllSessions, slotID);
}

// The login state belongs to the token, not to one handle: logging out here also logs out the
// application's other sessions with that token.
CK_RV VELDACryptoki::LogOut(CK_SESSION_HANDLE hSession)
{
  const CryptokiTrace trace("LogOut");
  return CallStandard(trace, "C_Logout", m_pFunctionList, &CK_FUNCTION_LIST::C_Logout,
                      hSession);
}

CK_RV VELDACryptoki::SetPIN(CK_SESSION_HANDLE hSession, const wxString &currentPin,
                            const wxString &newPin)
{
  const CryptokiTrace trace("SetPIN");
  // Both buffers are locals because the module receives raw pointers into them and they must live
  // until the call returns. Only the low byte of a character survives, so U+0141 would arrive as
  // 0x41, the letter A; texts within 0x21 to 0x7F pass unchanged.
  ModuleText current = ModuleText::Fixed(currentPin, kSetPinBytes);
  ModuleText next = ModuleText::Fixed(newPin, kSetPinBytes);
  // Either text alone stops the call: with a valid current PIN and a new one of 33 characters, the
  // module sees neither.
  if (!current.Fits() || !next.Fits()) {
    return RefuseTooLong(trace, CKR_PIN_LEN_RANGE);
  }
  return CallStandard(trace, "C_SetPIN", m_pFunctionList, &CK_FUNCTION_LIST::C_SetPIN, hSession,
                      current.Data(), current.Length(), next.Data(), next.Length());
}

CK_RV VELDACryptoki::CreateCryptoObject(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                        CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phObject)
{
  const CryptokiTrace trace("CreateCryptoObject");
  return CallStandard(trace, "C_CreateObject", m_pFunctionList,
                      &CK_FUNCTION_LIST::C_CreateObject, hSession, pTemplate, ulCount, phObject);
}

CK_RV VELDACryptoki::DestroyObject(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject)
{
  const CryptokiTrace trace("DestroyObject");
  return CallStandard(trace, "C_DestroyObject", m_pFunctionList,
                      &CK_FUNCTION_LIST::C_DestroyObject, hSession, hObject);
}

// The module writes into pTemplate: a null pValue asks for the length only. An error code can
// still leave other attributes filled, so check each ulValueLen before giving up on the whole
// template.
CK_RV VELDACryptoki::GetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                       CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
  const CryptokiTrace trace("GetAttributeValue");
  return CallStandard(trace, "C_GetAttributeValue", m_pFunctionList,
                      &CK_FUNCTION_LIST::C_GetAttributeValue, hSession, hObject, pTemplate,
                      ulCount);
}

CK_RV VELDACryptoki::SetAttributeValue(CK_SESSION_HANDLE hSession, CK_OBJECT_HANDLE hObject,
                                       CK_ATTRIBUTE_PTR pTemplate, CK_ULONG ulCount)
{
  const CryptokiTrace trace("SetAttributeValue");
  return CallStandard(trace, "C_SetAttributeValue", m_pFunctionList,
                      &CK_FUNCTION_LIST::C_SetAttributeValue, hSession, hObject, pTemplate,
                      ulCount);
}

// Matches beyond ulMaxObjectCount are dropped: with room for 10 and 14 matches, 10 handles come
// back, and a second call starts over. A count equal to the maximum may therefore mean there are
// more.
CK_RV VELDACryptoki::FindObjects(CK_SESSION_HANDLE hSession, CK_ATTRIBUTE_PTR pTemplate,
                                 CK_ULONG ulCount, CK_OBJECT_HANDLE_PTR phObject,
                                 CK_ULONG ulMaxObjectCount, CK_ULONG_PTR pulObjectCount)
{
  const CryptokiTrace trace("FindObjects");
  const CK_RV initRv = CallStandard(trace, "C_FindObjectsInit", m_pFunctionList,
                                    &CK_FUNCTION_LIST::C_FindObjectsInit, hSession, pTemplate,
                                    ulCount);
  // No search was started, so there is none to finish. The object count has not been written at
  // this point, so callers must not read it after a failure.
  if (initRv != CKR_OK) {
    return initRv;
  }
  const CK_RV findRv =
      CallStandard(trace, "C_FindObjects", m_pFunctionList, &CK_FUNCTION_LIST::C_FindObjects,
                   hSession, phObject, ulMaxObjectCount, pulObjectCount);
  // Finished even after a failed find: a search left active would make the session's next
  // search fail.
  const CK_RV finalRv = CallStandard(trace, "C_FindObjectsFinal", m_pFunctionList,
                                     &CK_FUNCTION_LIST::C_FindObjectsFinal, hSession);
  // The find's error outranks the final's. If only the final fails, its code is returned although
  // handles and count are already filled in.
  return findRv != CKR_OK ? findRv : finalRv;
}

CK_RV VELDACryptoki::ChangeTokenName(CK_SESSION_HANDLE hSession, const wxString &label)
{
  const CryptokiTrace trace("ChangeTokenName", "ENTER1");
  ModuleText bytes = ModuleText::Fixed(label, kLabelBytes);
  // Written before the size check, so a refused label leaves this line in the trace too.
  trace.Line("ENTER2");
  if (!bytes.Fits()) {
    return RefuseTooLong(trace, CKR_ARGUMENTS_BAD);
  }
  return CallVendor<CK_C_TRV_SetTokenLabel>(trace, "C_TRV_SetTokenLabel", m_pFunctionList,
                                            CK_TRV_POS_SET_TOKEN_LABEL, hSession, bytes.Data(),
                                            bytes.Length());
}

CK_RV VELDACryptoki::UnblockUserPIN(CK_SESSION_HANDLE hSession, const wxString &soPin,
                                    const wxString &newUserPin)
{
  const CryptokiTrace trace("UnblockUserPIN");
  // The SO PIN goes first and the new user PIN second; both have the same type, so swapping them
  // would compile.
  ModuleText so = ModuleText::Fixed(soPin, kUnblockPinBytes);
  ModuleText user = ModuleText::Fixed(newUserPin, kUnblockPinBytes);
  if (!so.Fits() || !user.Fits()) {
    return RefuseTooLong(trace, CKR_PIN_LEN_RANGE);
  }
  return CallVendor<CK_C_TRV_UnblockUserPIN>(trace, "C_TRV_UnblockUserPIN", m_pFunctionList,
                                             CK_TRV_POS_UNBLOCK_USER_PIN, hSession, so.Data(),
                                             so.Length(), user.Data(), user.Length());
}

CK_RV VELDACryptoki::InitializeToken(CK_ULONG firstValue, CK_SLOT_ID slotID,
                                     TokenInitParams params)
{
  const CryptokiTrace trace("InitializeToken");
  trace.Line("QLX7 Flag = ");
  // The module sees a shallow copy: changes to the record's own fields are lost on return, while
  // writes through its pointers reach the caller's buffers.
  return CallVendor<CK_C_TRV_InitToken>(trace, "C_TRV_InitToken", m_pFunctionList,
                                        CK_TRV_POS_INIT_TOKEN, firstValue, slotID, &params);
}

CK_RV VELDACryptoki::LoadCertificate(CK_SESSION_HANDLE hSession, const wxString &path,
                                     const wxString &password)
{
  const CryptokiTrace trace("LoadCertificate");
  // The path goes without a length, so its NUL is the only end mark. The encodings differ: "ü"
  // takes two bytes in the path and one, 0xFC, in the password. No fixed size is checked here,
  // unlike for PINs.
  ModuleText pathBytes = ModuleText::Utf8Terminated(path);
  ModuleText passwordBytes = ModuleText::Terminated(password);
  return CallVendor<CK_C_TRV_LoadCert>(trace, "C_TRV_LoadCert", m_pFunctionList,
                                       CK_TRV_POS_LOAD_CERT, hSession, pathBytes.Data(),
                                       passwordBytes.Data(), passwordBytes.Length());
}

CK_RV VELDACryptoki::RefreshTokenFlag(CK_SLOT_ID slotID)
{
  const CryptokiTrace trace("RefreshTokenFlag");
  return CallVendor<CK_C_TRV_RefreshTokenFlag>(trace, "C_TRV_RefreshTokenFlag",
                                               m_pFunctionList, CK_TRV_POS_REFRESH_TOKEN_FLAG,
                                               slotID);
}

CK_RV VELDACryptoki::LogIn(CK_USER_TYPE userType, CK_SESSION_HANDLE hSession,
                           const wxString &pin)
{
  const CryptokiTrace trace("LogIn");
  // The branches affect the trace alone; the type is passed on as given, even an unknown one.
  // CKU_CONTEXT_SPECIFIC, for instance, is logged by its number.
  if (userType == CKU_SO) {
    trace.Line("User Type = CKU_SO");
  } else if (userType == CKU_USER) {
    trace.Line("User Type = CKU_USER");
  } else {
    trace.LineWithValue("User Type = ", userType);
  }
  ModuleText bytes = ModuleText::Fixed(pin, kLoginPinBytes);
  if (!bytes.Fits()) {
    return RefuseTooLong(trace, CKR_PIN_LEN_RANGE);
  }
  return CallVendor<CK_C_TRV_Login>(trace, "C_TRV_Login", m_pFunctionList, CK_TRV_POS_LOGIN,
                                    hSession, userType, bytes.Data(), bytes.Length());
}

CK_RV VELDACryptoki::GetSOPINLengthRange(CK_SLOT_ID slotID, CK_TOKEN_INFO_PTR pInfo)
{
  const CryptokiTrace trace("GetSOPINLengthRange");
  // 1 asks the module for the SO PIN's limits.
  return CallVendor<CK_C_TRV_GetPinMinMax>(trace, "C_TRV_GetPinMinMax", m_pFunctionList,
                                           CK_TRV_POS_GET_PIN_MIN_MAX, CK_ULONG(1), slotID,
                                           pInfo);
}

// Direction and index are passed on unchecked, and as both are CK_ULONG their order is the
// caller's responsibility.
CK_RV VELDACryptoki::GetKeyPairIndex(CK_SESSION_HANDLE hSession, CK_ULONG direction,
                                     CK_ULONG keyIndex, CK_BYTE_PTR pPartnerIndex)
{
  const CryptokiTrace trace("GetKeyPairIndex");
  return CallVendor<CK_C_TRV_FindPriPubKey>(trace, "C_TRV_FindPriPubKey", m_pFunctionList,
                                            CK_TRV_POS_FIND_PRI_PUB_KEY, hSession, direction,
                                            keyIndex, pPartnerIndex);
}

// The answer is in pVerified, while the returned code only tells whether the question could be
// asked. Without a function list or entry, pVerified is left untouched, so read it only after
// CKR_OK.
CK_RV VELDACryptoki::GetPinVerificationStatus(CK_SESSION_HANDLE hSession, CK_BBOOL *pVerified)
{
  const CryptokiTrace trace("GetPinVerificationStatus");
  return CallVendor<CK_C_TRV_PINVerificationStatus>(
      trace, "C_TRV_PINVerificationStatus", m_pFunctionList,
      CK_TRV_POS_PIN_VERIFICATION_STATUS, hSession, pVerified);
}
