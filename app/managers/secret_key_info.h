// One secret key as the secret key manager lists it and the properties dialog fills it.
#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

// The key type of a record that names none.
constexpr CK_KEY_TYPE kNoKeyType = 0xFFFFFFFF;

struct SecretKeyInfo {
  wxString strLabel;
  CK_KEY_TYPE keyType = kNoKeyType;
  // Upper-case pairs separated by single blanks; one blank after the last is allowed.
  wxString strKeyId;
  CK_ULONG nKeyIdLength = 0;
  // Same form; only the properties dialog fills it, and its reader wipes it after use.
  wxString strKeyValue;
  CK_ULONG nValueLength = 0;
  CK_BBOOL bModifiable = CK_FALSE;
  CK_BBOOL bEncrypt = CK_FALSE;
  CK_BBOOL bDecrypt = CK_FALSE;
  CK_BBOOL bSign = CK_FALSE;
  CK_BBOOL bVerify = CK_FALSE;
  CK_BBOOL bWrap = CK_FALSE;
  CK_BBOOL bUnwrap = CK_FALSE;
  CK_BBOOL bDerive = CK_FALSE;
};
