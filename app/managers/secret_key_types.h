// The key types a secret key is created with, and the names the manager lists them by.
#pragma once

#include <cstddef>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

struct SecretKeyTypeEntry {
  const char *text;   // translated where shown
  CK_KEY_TYPE keyType;
  CK_ULONG length;    // bytes
};

// The entries of the properties dialog's key type choice, in their order.
extern const SecretKeyTypeEntry kSecretKeyTypes[5];

// Key length of a choice index; 8 for index 0 and for no selection (any other index).
CK_ULONG KeyLengthOfTypeIndex(int index);
// The choice index that shows a key: -1 for a type or length the choice does not offer.
int TypeIndexOfKey(CK_KEY_TYPE keyType, CK_ULONG valueLength);
// Column text of the manager's list ("DES", "DES3", "AES 128", ..., "" or "ERROR").
wxString SecretKeyTypeName(CK_KEY_TYPE keyType, CK_ULONG valueLength);
