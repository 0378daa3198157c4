// The function list: the 68 standard entries in the standard's order, then the vendor
// entries at positions 68 to 79.
#include "export.h"
#include "vendor_entry_points.h"

namespace {

// Callers reach functions by position, so order is part of the interface. C_Encrypt (30) and
// C_Sign (43) have the same signature, and swapping them would compile without a word. The vendor
// places 72, 77 and 78 must stay filled: dropping 72 would move C_TRV_RefreshTokenFlag from 73 to
// 72 and shift each entry after it. The leading pair is the interface version, 2.20.
CK_TRV_FUNCTION_LIST g_functionList = {
    {
        {2, 20},
        C_Initialize, C_Finalize, C_GetInfo, C_GetFunctionList,                     // 0-3
        C_GetSlotList, C_GetSlotInfo, C_GetTokenInfo, C_GetMechanismList,           // 4-7
        C_GetMechanismInfo, C_InitToken, C_InitPIN, C_SetPIN,                       // 8-11
        C_OpenSession, C_CloseSession, C_CloseAllSessions, C_GetSessionInfo,        // 12-15
        C_GetOperationState, C_SetOperationState, C_Login, C_Logout,                // 16-19
        C_CreateObject, C_CopyObject, C_DestroyObject, C_GetObjectSize,             // 20-23
        C_GetAttributeValue, C_SetAttributeValue, C_FindObjectsInit, C_FindObjects, // 24-27
        C_FindObjectsFinal, C_EncryptInit, C_Encrypt, C_EncryptUpdate,              // 28-31
        C_EncryptFinal, C_DecryptInit, C_Decrypt, C_DecryptUpdate,                  // 32-35
        C_DecryptFinal, C_DigestInit, C_Digest, C_DigestUpdate,                     // 36-39
        C_DigestKey, C_DigestFinal, C_SignInit, C_Sign,                             // 40-43
        C_SignUpdate, C_SignFinal, C_SignRecoverInit, C_SignRecover,                // 44-47
        C_VerifyInit, C_Verify, C_VerifyUpdate, C_VerifyFinal,                      // 48-51
        C_VerifyRecoverInit, C_VerifyRecover, C_DigestEncryptUpdate,                // 52-54
        C_DecryptDigestUpdate, C_SignEncryptUpdate, C_DecryptVerifyUpdate,          // 55-57
        C_GenerateKey, C_GenerateKeyPair, C_WrapKey, C_UnwrapKey,                   // 58-61
        C_DeriveKey, C_SeedRandom, C_GenerateRandom, C_GetFunctionStatus,           // 62-65
        C_CancelFunction, C_WaitForSlotEvent,                                       // 66-67
    },
    {
        C_TRV_SetTokenLabel,         // 68
        C_TRV_UnblockUserPIN,        // 69
        C_TRV_InitToken,             // 70
        C_TRV_LoadCert,              // 71
        veldsim::NotSupported,  // 72
        C_TRV_RefreshTokenFlag,      // 73
        C_TRV_Login,                 // 74
        C_TRV_GetPinMinMax,          // 75
        C_TRV_FindPriPubKey,         // 76
        veldsim::NotSupported,  // 77
        veldsim::NotSupported,  // 78
        C_TRV_PINVerificationStatus, // 79
    },
};

}  // namespace

// Runs outside the call frame and touches no module state, so it works before C_Initialize, as
// applications need in order to find that function. The caller gets a pointer into the static
// list, not a copy, and must not free it. The pointer's type covers only the standard part.
VELDSIM_EXPORT CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
  if (!list) return CKR_ARGUMENTS_BAD;
  *list = &g_functionList.standard;
  return CKR_OK;
}
