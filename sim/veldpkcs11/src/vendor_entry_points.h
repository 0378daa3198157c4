// The module's own entry points that no standard header declares.
#pragma once

#include "vendor/veld_pkcs11.h"

extern "C" {
CK_RV C_TRV_SetTokenLabel(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR label, CK_ULONG length);
CK_RV C_TRV_UnblockUserPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR soPin, CK_ULONG soLength,
                           CK_UTF8CHAR_PTR newPin, CK_ULONG newLength);
CK_RV C_TRV_InitToken(CK_ULONG reserved, CK_SLOT_ID slotId, TokenInitParams *params);
CK_RV C_TRV_LoadCert(CK_SESSION_HANDLE session, CK_CHAR_PTR path, CK_CHAR_PTR password,
                     CK_ULONG passwordLength);
CK_RV C_TRV_RefreshTokenFlag(CK_SLOT_ID slotId);
CK_RV C_TRV_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length);
CK_RV C_TRV_GetPinMinMax(CK_ULONG which, CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info);
CK_RV C_TRV_FindPriPubKey(CK_SESSION_HANDLE session, CK_ULONG direction, CK_ULONG keyIndex,
                          CK_BYTE_PTR partnerIndex);
CK_RV C_TRV_PINVerificationStatus(CK_SESSION_HANDLE session, CK_BBOOL *verified);
}

namespace veldsim {
// Positions 72, 77 and 78, and the standard entries the module does not implement.
CK_RV NotSupported();
}  // namespace veldsim
