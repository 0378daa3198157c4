// A provider's key object list: one entry per RSA key pair on the token, built from the
// token's public and private key objects, paired by equal CKA_IDs and named after them.
#pragma once

#include "ksp_records.h"

#include <p11-kit/pkcs11.h>

namespace velstor {

constexpr CK_ULONG kMaxListedObjects = 1000;  // per class and build
constexpr std::size_t kMaxKeyIdBytes = sizeof(VELDAKSP_KEY::rgbKeyId);
constexpr std::size_t kMaxLabelBytes = 200;

// The enumeration state handed to the caller (released with FreeBuffer).
struct KeyEnumState {
  DWORD index;
};

// Rebuilds the provider's list from the token. On failure (NTE_INTERNAL_ERROR, NTE_NO_MEMORY)
// the list the provider had stays as it was.
SECURITY_STATUS InitializeObjectList(VELDAKSP_PROVIDER &provider);

// Pairs one key object into `list` (of `count` entries): it joins the entry with the same
// CKA_ID, or becomes a new entry named after it; an object that cannot be named or recorded
// is left out.
void AddKeyToObjectList(VELDAKSP_KEY *&list, DWORD &count, CK_OBJECT_HANDLE object,
                        CK_OBJECT_CLASS objectClass, const BYTE *id, std::size_t idLength,
                        DWORD modulusBits, const std::u16string &label);

// Looks a key up by name, hexadecimal form or label and hands out a new record for it. The
// list is built when it is empty, and built again once when the name is not in a list this
// call did not build, or when the entry's objects are no longer on the token. NTE_BAD_KEYSET
// when no key answers to the name.
SECURITY_STATUS FindVELDAKSPKeyfromObjectList(VELDAKSP_PROVIDER &provider, const WCHAR *name,
                                              VELDAKSP_KEY *&record);

// One step of an enumeration: the name block of the entry at the state's index, created
// with the state when there is none. NTE_NO_MORE_ITEMS at the end.
SECURITY_STATUS ReadKeyNameFromKeyObjectList(const VELDAKSP_PROVIDER &provider,
                                             KeyEnumState *&state, NCryptKeyName *&keyName);

// The private key object with the key's CKA_ID (visible once the token is logged in), 0
// when there is none; for key operations whose list entry was built before the login.
CK_OBJECT_HANDLE FindPrivateKeyObject(CK_SESSION_HANDLE session, const VELDAKSP_KEY &key);

}  // namespace velstor
