// The vendor entry points (positions 68 to 79 of the function list). Each only forwards.
#include "call_frame.h"
#include "calls.h"
#include "export.h"
#include "vendor_entry_points.h"

using veldsim::Call;
using veldsim::CallArgs;

// The length is put among the call's arguments, but the label text is not.
VELDSIM_EXPORT CK_RV C_TRV_SetTokenLabel(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR label, CK_ULONG length)
{
  return Call("C_TRV_SetTokenLabel", CallArgs().Add("hSession", session).Add("ulLabelLen", length),
              [&] { return veldsim::SetTokenLabel(session, label, length); });
}

// Both PINs are given through Pin, the SO PIN first and the new one second, and not as plain
// arguments. Of the entry points here, only this one and C_TRV_Login ask for Framing::TriesLeft;
// the others use the default framing of Call.
VELDSIM_EXPORT CK_RV C_TRV_UnblockUserPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR soPin, CK_ULONG soLength,
                                          CK_UTF8CHAR_PTR newPin, CK_ULONG newLength)
{
  return Call("C_TRV_UnblockUserPIN", CallArgs().Add("hSession", session).Pin(soPin, soLength).Pin(newPin, newLength),
              [&] { return veldsim::UnblockUserPin(session, soPin, soLength, newPin, newLength); },
              veldsim::Framing::TriesLeft);
}

// The arguments are gathered in steps, as the PINs can be added only when there is a parameter
// block.
VELDSIM_EXPORT CK_RV C_TRV_InitToken(CK_ULONG reserved, CK_SLOT_ID slotId, TokenInitParams *params)
{
  CallArgs args;
  args.Add("ulReserved", reserved).Add("slotID", slotId);
  // The block is read here before veldsim::InitToken has seen it, so null must be tested now;
  // InitToken then answers it with CKR_ARGUMENTS_BAD. The User PIN comes before the SO PIN.
  if (params) args.Pin(params->pUserPin, params->ulUserPinLen).Pin(params->pSoPin, params->ulSoPinLen);
  return Call("C_TRV_InitToken", std::move(args), [&] { return veldsim::InitToken(reserved, slotId, params); });
}

VELDSIM_EXPORT CK_RV C_TRV_LoadCert(CK_SESSION_HANDLE session, CK_CHAR_PTR path, CK_CHAR_PTR password,
                                    CK_ULONG passwordLength)
{
  // The path is added as text, while the password goes through Pin like the PINs of the other
  // calls.
  return Call("C_TRV_LoadCert",
              CallArgs().Add("hSession", session).Text("path", reinterpret_cast<const char *>(path))
                  .Pin(password, passwordLength),
              [&] { return veldsim::LoadCert(session, path, password, passwordLength); });
}

// Takes a slot and not a session, so it can be called with no session open.
VELDSIM_EXPORT CK_RV C_TRV_RefreshTokenFlag(CK_SLOT_ID slotId)
{
  return Call("C_TRV_RefreshTokenFlag", CallArgs().Add("slotID", slotId),
              [&] { return veldsim::RefreshTokenFlag(slotId); });
}

VELDSIM_EXPORT CK_RV C_TRV_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
  // The final true passed to veldsim::Login is fixed here; a caller of this entry point cannot
  // choose it.
  return Call("C_TRV_Login", CallArgs().Add("hSession", session).Add("userType", user).Pin(pin, length),
              [&] { return veldsim::Login(session, user, pin, length, true); }, veldsim::Framing::TriesLeft);
}

// Of info, only the two PIN length fields are filled, so the caller must not take the others for
// token data.
VELDSIM_EXPORT CK_RV C_TRV_GetPinMinMax(CK_ULONG which, CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info)
{
  return Call("C_TRV_GetPinMinMax", CallArgs().Add("ulWhich", which).Add("slotID", slotId),
              [&] { return veldsim::GetPinMinMax(which, slotId, info); });
}

VELDSIM_EXPORT CK_RV C_TRV_FindPriPubKey(CK_SESSION_HANDLE session, CK_ULONG direction, CK_ULONG keyIndex,
                                         CK_BYTE_PTR partnerIndex)
{
  // The partnerIndex pointer is handed on but left out of the call's arguments.
  return Call("C_TRV_FindPriPubKey",
              CallArgs().Add("hSession", session).Add("ulDirection", direction).Add("ulKeyIndex", keyIndex),
              [&] { return veldsim::FindPriPubKey(session, direction, keyIndex, partnerIndex); });
}

VELDSIM_EXPORT CK_RV C_TRV_PINVerificationStatus(CK_SESSION_HANDLE session, CK_BBOOL *verified)
{
  // As above, the verified pointer goes to the implementation only.
  return Call("C_TRV_PINVerificationStatus", CallArgs().Add("hSession", session),
              [&] { return veldsim::PinVerificationStatus(session, verified); });
}
