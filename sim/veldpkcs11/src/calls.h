// The implemented module functions, behind the entry points. Each runs inside the call
// frame (module lock held, initialised) and returns a PKCS#11 code.
#pragma once

#include "module.h"
#include "vendor/veld_pkcs11.h"

namespace veldsim {

// Slots, tokens and the vendor slot calls (slot_calls.cpp).
CK_RV GetInfo(CK_INFO_PTR info);
CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count);
CK_RV GetSlotInfo(CK_SLOT_ID slotId, CK_SLOT_INFO_PTR info);
CK_RV GetTokenInfo(CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info);
CK_RV GetPinMinMax(CK_ULONG which, CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info);
CK_RV RefreshTokenFlag(CK_SLOT_ID slotId);
CK_RV InitToken(CK_ULONG reserved, CK_SLOT_ID slotId, const TokenInitParams *params);

// Sessions (session_calls.cpp).
CK_RV OpenSession(CK_SLOT_ID slotId, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session);
CK_RV CloseSession(CK_SESSION_HANDLE session);
CK_RV CloseAllSessions(CK_SLOT_ID slotId);
CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info);
CK_RV GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length);

// PINs and logins (login_calls.cpp). With vendorCodes a wrong PIN answers the tries left
// (1 to 14) and no other result lies in that range; the standard C_Login answers
// CKR_PIN_INCORRECT instead.
CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const CK_UTF8CHAR *pin, CK_ULONG length,
            bool vendorCodes);
CK_RV Logout(CK_SESSION_HANDLE session);
CK_RV SetPin(CK_SESSION_HANDLE session, const CK_UTF8CHAR *oldPin, CK_ULONG oldLength,
             const CK_UTF8CHAR *newPin, CK_ULONG newLength);
CK_RV UnblockUserPin(CK_SESSION_HANDLE session, const CK_UTF8CHAR *soPin, CK_ULONG soLength,
                     const CK_UTF8CHAR *newPin, CK_ULONG newLength);
CK_RV SetTokenLabel(CK_SESSION_HANDLE session, const CK_UTF8CHAR *label, CK_ULONG length);
CK_RV PinVerificationStatus(CK_SESSION_HANDLE session, CK_BBOOL *verified);

// Objects (object_calls.cpp).
CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object);
CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object);
CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count);
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maximum,
                  CK_ULONG_PTR found);
CK_RV FindObjectsFinal(CK_SESSION_HANDLE session);
// Puts the certificate and key pair of a PFX / P12 file on the token.
CK_RV LoadCert(CK_SESSION_HANDLE session, const CK_CHAR *path, const CK_CHAR *password, CK_ULONG passwordLength);
CK_RV FindPriPubKey(CK_SESSION_HANDLE session, CK_ULONG direction, CK_ULONG keyIndex,
                    CK_BYTE_PTR partnerIndex);

// Mechanisms, key pairs and CKM_RSA_PKCS (crypto_calls.cpp). A null output buffer asks for
// the length and completes nothing.
CK_RV GetMechanismList(CK_SLOT_ID slotId, CK_MECHANISM_TYPE_PTR mechanisms, CK_ULONG_PTR count);
CK_RV GetMechanismInfo(CK_SLOT_ID slotId, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info);
CK_RV GenerateKeyPair(CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism, CK_ATTRIBUTE_PTR publicTemplate,
                      CK_ULONG publicCount, CK_ATTRIBUTE_PTR privateTemplate, CK_ULONG privateCount,
                      CK_OBJECT_HANDLE_PTR publicKey, CK_OBJECT_HANDLE_PTR privateKey);
CK_RV CryptoInit(CryptoOperation::Kind kind, CK_SESSION_HANDLE session, CK_MECHANISM_PTR mechanism,
                 CK_OBJECT_HANDLE key);
// Sign, Encrypt and Decrypt: input in, output out.
CK_RV CryptoRun(CryptoOperation::Kind kind, CK_SESSION_HANDLE session, CK_BYTE_PTR input, CK_ULONG inputLength,
                CK_BYTE_PTR output, CK_ULONG_PTR outputLength);
CK_RV Verify(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
             CK_ULONG signatureLength);
// A multi-part call (Update, Final) the module does not serve: CKR_FUNCTION_NOT_SUPPORTED,
// and the operation it would have continued ends, so that the single-part call can follow.
CK_RV UnservedPart(CryptoOperation::Kind kind, CK_SESSION_HANDLE session);

}  // namespace veldsim
