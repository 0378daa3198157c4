/*
 * Vendor extensions of the VELDA PKCS#11 module (libveldpkcs11.so).
 *
 * Standard types come from the platform's pkcs11.h (CK_ULONG is unsigned long, natural
 * alignment). The module's function list is the standard list followed by twelve vendor
 * entries, so position i (counted behind the version field) is entry 68 + k of the vendor
 * block. Vendor codes keep their exact 32-bit values.
 */
#ifndef VELDPKCS11_VELD_PKCS11_H
#define VELDPKCS11_VELD_PKCS11_H

#include <p11-kit/pkcs11.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Vendor attributes, each with a one-byte value. */
#define CKA_TRV_KEY_INDEX           (0x80000002UL)
#define CKA_TRV_DEFAULT_CERTIFICATE (0x80000003UL)
/* A secret key's type in a creation template travels under this attribute type; the
 * module keeps it as CKA_KEY_TYPE. */
#define CKA_TRV_CREATE_KEY_TYPE     (0xFFFFFFFFUL)

/* Vendor return codes. */
#define CKR_TRV_ZEROIZE_DISABLED        (0xFFFFFFFFUL)
#define CKR_TRV_KEY_LENGTH_UNSUPPORTED  (0xFFFFFFFEUL)
#define CKR_TRV_CERT_NOT_FOUND          (0xFFFF0001UL)
#define CKR_TRV_PUBLIC_KEY_NOT_FOUND    (0xFFFF0002UL)
#define CKR_TRV_PRIVATE_KEY_NOT_FOUND   (0xFFFF0003UL)
#define CKR_TRV_NO_MATCHING_PUBLIC_KEY  (0xFFFF0004UL)
#define CKR_TRV_NO_MATCHING_PRIVATE_KEY (0xFFFF0005UL)
#define CKR_TRV_CERT_ID_INVALID         (0xFFFF0006UL)
#define CKR_TRV_CERT_DATA_INVALID       (0xFFFF0007UL)
#define CKR_TRV_CERT_FILE_ATTRIBUTES    (0xFFFF0008UL)
#define CKR_TRV_CANNOT_OPEN_FILE        (0xFFFF0009UL)

/* Directions of C_TRV_FindPriPubKey. */
#define CK_TRV_FIND_PUBLIC_OF_PRIVATE (0UL)
#define CK_TRV_FIND_PRIVATE_OF_PUBLIC (1UL)

/* The record handed to C_TRV_InitToken, in its documented field order. */
typedef struct TokenInitParams {
  CK_UTF8CHAR_PTR pLabel;   /* NUL-terminated, at most 32 bytes before the NUL */
  CK_UTF8CHAR_PTR pUserPin;
  CK_ULONG ulUserPinLen;
  CK_ULONG ulUserPinErrorLimit;
  CK_ULONG ulUserPinMaxLen;
  CK_ULONG ulUserPinMinLen;
  CK_UTF8CHAR_PTR pSoPin;
  CK_ULONG ulSoPinLen;
  CK_ULONG ulSoPinErrorLimit;
  CK_ULONG ulSoPinMaxLen;
  CK_ULONG ulSoPinMinLen;
  CK_ULONG ulMaxRsaKeyPairs;
  CK_BYTE bEnableClearCard; /* 1: the card's clear function stays enabled */
} TokenInitParams;

typedef CK_RV (*CK_C_TRV_SetTokenLabel)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pLabel,
                                        CK_ULONG ulLabelLen);
typedef CK_RV (*CK_C_TRV_UnblockUserPIN)(CK_SESSION_HANDLE hSession, CK_UTF8CHAR_PTR pSoPin,
                                         CK_ULONG ulSoPinLen, CK_UTF8CHAR_PTR pNewPin,
                                         CK_ULONG ulNewPinLen);
typedef CK_RV (*CK_C_TRV_InitToken)(CK_ULONG ulReserved, CK_SLOT_ID slotID,
                                    TokenInitParams *pParams);
typedef CK_RV (*CK_C_TRV_LoadCert)(CK_SESSION_HANDLE hSession, CK_CHAR_PTR pPath,
                                   CK_CHAR_PTR pPassword, CK_ULONG ulPasswordLen);
typedef CK_RV (*CK_C_TRV_RefreshTokenFlag)(CK_SLOT_ID slotID);
typedef CK_RV (*CK_C_TRV_Login)(CK_SESSION_HANDLE hSession, CK_USER_TYPE userType,
                                CK_UTF8CHAR_PTR pPin, CK_ULONG ulPinLen);
typedef CK_RV (*CK_C_TRV_GetPinMinMax)(CK_ULONG ulWhich, CK_SLOT_ID slotID,
                                       CK_TOKEN_INFO_PTR pInfo);
typedef CK_RV (*CK_C_TRV_FindPriPubKey)(CK_SESSION_HANDLE hSession, CK_ULONG ulDirection,
                                        CK_ULONG ulKeyIndex, CK_BYTE_PTR pPartnerIndex);
typedef CK_RV (*CK_C_TRV_PINVerificationStatus)(CK_SESSION_HANDLE hSession,
                                                CK_BBOOL *pVerified);
typedef CK_RV (*CK_C_TRV_Unused)(void);

/* The twelve vendor entries at positions 68 to 79. */
typedef struct CK_TRV_EXTENSION_LIST {
  CK_C_TRV_SetTokenLabel C_TRV_SetTokenLabel;               /* 68 */
  CK_C_TRV_UnblockUserPIN C_TRV_UnblockUserPIN;             /* 69 */
  CK_C_TRV_InitToken C_TRV_InitToken;                       /* 70 */
  CK_C_TRV_LoadCert C_TRV_LoadCert;                         /* 71 */
  CK_C_TRV_Unused C_TRV_Unused72;                           /* 72 */
  CK_C_TRV_RefreshTokenFlag C_TRV_RefreshTokenFlag;         /* 73 */
  CK_C_TRV_Login C_TRV_Login;                               /* 74 */
  CK_C_TRV_GetPinMinMax C_TRV_GetPinMinMax;                 /* 75 */
  CK_C_TRV_FindPriPubKey C_TRV_FindPriPubKey;               /* 76 */
  CK_C_TRV_Unused C_TRV_Unused77;                           /* 77 */
  CK_C_TRV_Unused C_TRV_Unused78;                           /* 78 */
  CK_C_TRV_PINVerificationStatus C_TRV_PINVerificationStatus; /* 79 */
} CK_TRV_EXTENSION_LIST;

/* What C_GetFunctionList of the module hands out (as a CK_FUNCTION_LIST pointer). */
typedef struct CK_TRV_FUNCTION_LIST {
  CK_FUNCTION_LIST standard;      /* version, then positions 0 to 67 */
  CK_TRV_EXTENSION_LIST vendor;   /* positions 68 to 79 */
} CK_TRV_FUNCTION_LIST;

#define CK_TRV_STANDARD_ENTRIES 68
#define CK_TRV_VENDOR_ENTRIES 12

#define CK_TRV_POS_SET_TOKEN_LABEL 68
#define CK_TRV_POS_UNBLOCK_USER_PIN 69
#define CK_TRV_POS_INIT_TOKEN 70
#define CK_TRV_POS_LOAD_CERT 71
#define CK_TRV_POS_REFRESH_TOKEN_FLAG 73
#define CK_TRV_POS_LOGIN 74
#define CK_TRV_POS_GET_PIN_MIN_MAX 75
#define CK_TRV_POS_FIND_PRI_PUB_KEY 76
#define CK_TRV_POS_PIN_VERIFICATION_STATUS 79

/* The function pointer stored at a position of a function list, counted from 0 behind the
 * version field. Callers cast it to the entry's type. */
static inline void *ck_trv_function_at(const CK_FUNCTION_LIST *list, unsigned position)
{
  const unsigned char *first =
      (const unsigned char *)list + offsetof(CK_FUNCTION_LIST, C_Initialize);
  void *entry;
  __builtin_memcpy(&entry, first + (size_t)position * sizeof(void *), sizeof entry);
  return entry;
}

#ifdef __cplusplus
}
#endif

#endif
