/*
 * Keeps a provider's list of the keys on its token and answers name lookups and enumeration from
 * it. A build goes through the public objects, then the private ones, and joins two objects into
 * one entry when their CKA_IDs are equal. It fills a separate list, which replaces the provider's
 * only on success. A lookup scans the provider's list, rebuilds it at most once if the name is
 * missing or the entry's objects are gone, and hands out a copy. Enumeration walks the same list
 * by an index kept between calls and never builds it.
 */
#include "key_object_list.h"

#include "key_names.h"
#include "key_record.h"
#include "object_search.h"
#include "process_objects.h"
#include "provider_heap.h"
#include "provider_record.h"

#include "platform/byte_text.h"
#include "platform/wide_text.h"

#include "wide_bounds.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace velstor {

namespace {

constexpr std::size_t kOverflowChars = 1024;

void Trace(const std::string &line) { theInternalLog->Log(line); }

// A list under construction; released whole unless it is handed over.
struct KeyList {
  VELDAKSP_KEY *entries = nullptr;
  DWORD count = 0;

  KeyList() = default;
  KeyList(const KeyList &) = delete;
  KeyList &operator=(const KeyList &) = delete;
  ~KeyList() {
    // DeleteKeyObject releases what an entry owns but not the entry, which lies inside the array,
    // so the array is freed separately afterwards.
    for (DWORD i = 0; i < count; ++i) DeleteKeyObject(entries[i]);
    std::free(entries);
  }
  // Afterwards this object holds the provider's old entries and releases them when it goes, so
  // pointers into the old list must not be used after a build.
  void SwapInto(VELDAKSP_PROVIDER &provider) {
    std::swap(provider.pKeyObjectList, entries);
    std::swap(provider.cKeyObjects, count);
  }
};

// Entries are copied byte by byte, so the texts they own move along and the old array is freed
// without DeleteKeyObject. On failure the list and count are unchanged and the record still
// belongs to the caller. Each append moves the entries to new addresses.
bool AppendKeyObject(VELDAKSP_KEY *&list, DWORD &count, const VELDAKSP_KEY &record) {
  auto *grown = static_cast<VELDAKSP_KEY *>(std::calloc(count + 1, sizeof(VELDAKSP_KEY)));
  if (!grown) return false;
  if (count) std::memcpy(grown, list, count * sizeof(VELDAKSP_KEY));
  grown[count] = record;
  std::free(list);
  list = grown;
  ++count;
  return true;
}

const char *ClassWord(CK_OBJECT_CLASS objectClass) {
  return objectClass == CKO_PUBLIC_KEY ? "Public" : "Private";
}

// One object's ID, label and bit count. False when the token's answer cannot be used for a
// listed key (the caller leaves the object out); a failed call sets `rv`.
struct KeyAttributes {
  Bytes id;
  std::u16string label;
  DWORD modulusBits = 0;
};

bool ReadKeyAttributes(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, KeyAttributes &out,
                       CK_RV &rv) {
  // Fresh buffers for every object: nothing of the one before takes part.
  BYTE id[kMaxKeyIdBytes] = {};
  BYTE label[kMaxLabelBytes] = {};
  CK_ULONG bits = 0;
  CK_ATTRIBUTE attributes[] = {{CKA_ID, id, sizeof id},
                               {CKA_LABEL, label, sizeof label},
                               {CKA_MODULUS_BITS, &bits, sizeof bits}};
  rv = Module().C_GetAttributeValue(session, object, attributes, 3);
  // A missing or unreadable label or bit count still leaves a key to list.
  if (rv != CKR_OK && rv != CKR_ATTRIBUTE_TYPE_INVALID && rv != CKR_ATTRIBUTE_SENSITIVE &&
      rv != CKR_BUFFER_TOO_SMALL)
    return false;
  // A partial answer is not a failure. With rv cleared, a false returned below tells
  // AddObjectsOfClass to leave out this object and not to give up the whole build.
  rv = CKR_OK;
  const CK_ULONG idLength = attributes[0].ulValueLen;
  // Pairing and naming both rest on the ID, so unlike the label it has to be there in full.
  if (idLength == CK_UNAVAILABLE_INFORMATION || idLength > sizeof id) return false;
  out.id.assign(id, id + idLength);
  const CK_ULONG labelLength = attributes[1].ulValueLen;
  if (labelLength != CK_UNAVAILABLE_INFORMATION && labelLength <= sizeof label)
    out.label = platform::BytesToWideText(
        std::string_view(reinterpret_cast<const char *>(label), labelLength));
  if (attributes[2].ulValueLen == sizeof bits && bits <= 0xFFFFFFFFUL)
    out.modulusBits = static_cast<DWORD>(bits);
  theInternalLog->LogBytes("CKA_ID\t\t: ", id, idLength);
  theInternalLog->LogBytes("CKA_LABEL\t: ", label,
                           labelLength == CK_UNAVAILABLE_INFORMATION ? 0 : labelLength);
  theInternalLog->LogValue("CKA_MODULUS_BITS: ", out.modulusBits);
  return true;
}

SECURITY_STATUS AddObjectsOfClass(CK_SESSION_HANDLE session, CK_OBJECT_CLASS objectClass,
                                  KeyList &list) {
  const bool isPublic = objectClass == CKO_PUBLIC_KEY;
  Trace(isPublic ? "Find Token Public Keys" : "Find Token Private Keys ");
  TokenClassTemplate match(objectClass);
  std::vector<CK_OBJECT_HANDLE> handles;
  if (FindAllObjects(Module(), session, match.Data(), match.Count(), kMaxListedObjects,
                     handles) != CKR_OK) {
    Trace(isPublic ? "Find Token Public Keys error" : "Find Token Private Keys error");
    return NTE_INTERNAL_ERROR;
  }
  if (isPublic) theInternalLog->LogValue("numPublicKeys = ", static_cast<DWORD>(handles.size()));
  for (const CK_OBJECT_HANDLE handle : handles) {
    KeyAttributes attributes;
    CK_RV rv = CKR_OK;
    if (!ReadKeyAttributes(session, handle, attributes, rv)) {
      if (rv == CKR_OK) continue;  // readable, but not a key that can be listed
      Trace(std::string("Get ") + ClassWord(objectClass) + " Keys atrributes error");
      return NTE_INTERNAL_ERROR;
    }
    // Nothing is returned: a duplicate, an empty ID or a lack of memory leaves this one object out
    // and the build goes on.
    AddKeyToObjectList(list.entries, list.count, handle, objectClass, attributes.id.data(),
                       attributes.id.size(), attributes.modulusBits, attributes.label);
  }
  return ERROR_SUCCESS;
}

// An entry whose objects are gone (the token changed since the build).
bool LostItsObjects(CK_SESSION_HANDLE session, const VELDAKSP_KEY &entry) {
  for (const CK_OBJECT_HANDLE object : {entry.hPublicKeyObject, entry.hPrivateKeyObject}) {
    if (object == 0) continue;
    CK_OBJECT_CLASS objectClass = 0;
    CK_ATTRIBUTE attribute{CKA_CLASS, &objectClass, sizeof objectClass};
    if (Module().C_GetAttributeValue(session, object, &attribute, 1) == CKR_OBJECT_HANDLE_INVALID)
      return true;
  }
  return false;
}

// Each entry is tried by name, by decoded hexadecimal name and by label before the next one, so an
// earlier entry that matches by label wins over a later one that matches by name. A request for
// "4142" also finds the key named "AB". The result points into the provider's list and is valid
// until the next build.
const VELDAKSP_KEY *FindEntry(const VELDAKSP_PROVIDER &provider, std::u16string_view requested) {
  const std::u16string hex = HexKeyNameToKeyId(requested);
  for (DWORD i = 0; i < provider.cKeyObjects; ++i) {
    const VELDAKSP_KEY &entry = provider.pKeyObjectList[i];
    const std::u16string_view listed =
        entry.pszKeyName ? std::u16string_view(entry.pszKeyName) : std::u16string_view();
    theInternalLog->LogValue("Iteration: ", i);
    theInternalLog->LogWideString("Compare name to: ", entry.pszKeyName);
    if (ListedNameMatches(listed, requested)) return &entry;
    Trace("Checking hex string equivalent of key name");
    if (!hex.empty() && ListedNameMatches(listed, hex)) return &entry;
    if (entry.pszLabel && ListedNameMatches(entry.pszLabel, requested)) return &entry;
  }
  return nullptr;
}

}  // namespace

void AddKeyToObjectList(VELDAKSP_KEY *&list, DWORD &count, CK_OBJECT_HANDLE object,
                        CK_OBJECT_CLASS objectClass, const BYTE *id, std::size_t idLength,
                        DWORD modulusBits, const std::u16string &label) {
  const bool isPublic = objectClass == CKO_PUBLIC_KEY;
  for (DWORD i = 0; i < count; ++i) {
    VELDAKSP_KEY &entry = list[i];
    // The whole ID is compared, not the name: the IDs 41 00 01 and 41 00 02 are both named "A" but
    // stay two entries.
    if (entry.cbKeyId != idLength || std::memcmp(entry.rgbKeyId, id, idLength) != 0) continue;
    CK_OBJECT_HANDLE &slot = isPublic ? entry.hPublicKeyObject : entry.hPrivateKeyObject;
    if (slot != 0) {
      Trace("Duplicate Key ID error, skip key");
      return;
    }
    slot = object;
    Trace(isPublic ? "Public key paired with private key in object list"
                   : "Private key paired with public key in object list");
    return;
  }
  if (idLength == 0) {
    Trace("NTE_INVALID_PARAMETER: non-null CKA_ID with zero-length buffer was provided.");
    return;
  }
  Trace("Converting CKA_ID to key name...");
  theInternalLog->LogBytes("CKA_ID: ", id, idLength);
  const std::u16string name = KeyNameOfId(id, idLength);
  theInternalLog->LogWideString("KeyName: ", name.c_str());
  Trace("Done");
  VELDAKSP_KEY *record = nullptr;
  if (CreateNewKeyObject(name.c_str(), record) != ERROR_SUCCESS) return;
  (isPublic ? record->hPublicKeyObject : record->hPrivateKeyObject) = object;
  // The caller must keep idLength within rgbKeyId; ReadKeyAttributes does so by refusing IDs above
  // kMaxKeyIdBytes.
  std::memcpy(record->rgbKeyId, id, idLength);
  record->cbKeyId = static_cast<DWORD>(idLength);
  record->dwKeyBitLength = modulusBits;
  // The object is already on the token, so FinalizeKeyRecord must refuse this key and DeleteWork
  // must destroy its objects.
  record->fFinished = 1;
  if (!label.empty()) record->pszLabel = CopyWideText(label);
  VELDAKSP_KEY copy = *record;
  std::free(record);  // its parts now belong to the copy
  if (!AppendKeyObject(list, count, copy)) {
    DeleteKeyObject(copy);
    return;
  }
  Trace(isPublic ? "Public key created and added to object list"
                 : "Private key created and added to object list");
}

SECURITY_STATUS InitializeObjectList(VELDAKSP_PROVIDER &provider) {
  Trace("InitializeObjectList - Entry");
  KeyList list;
  // The first object of an ID creates the entry and supplies its label and bit length; the second
  // just fills the free handle. Public objects go first because in PKCS#11 CKA_MODULUS_BITS
  // belongs to the public key, and a private object alone may leave the length at 0.
  for (const CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY})
    if (const SECURITY_STATUS status = AddObjectsOfClass(provider.hSession, objectClass, list);
        status != ERROR_SUCCESS)
      return status;
  list.SwapInto(provider);  // the old list goes with `list`
  Trace("InitializeObjectList - Exit");
  return ERROR_SUCCESS;
}

SECURITY_STATUS FindVELDAKSPKeyfromObjectList(VELDAKSP_PROVIDER &provider, const WCHAR *name,
                                              VELDAKSP_KEY *&record) {
  record = nullptr;
  Trace("FindVELDAKSPKeyfromObjectList - Entry");
  theInternalLog->LogWideString("Looking for key with name: ", name);
  // Limits a lookup to one build: if the empty list was just filled, a name that is still missing
  // is not searched for on the token again.
  bool built = false;
  const auto build = [&]() {
    built = true;
    const SECURITY_STATUS status = InitializeObjectList(provider);
    if (status != ERROR_SUCCESS) Trace("LoadTokenKeys error ");
    return status;
  };
  if (provider.cKeyObjects == 0) {
    Trace("Number of key objects is 0.");
    if (const SECURITY_STATUS status = build(); status != ERROR_SUCCESS) return status;
  }
  if (BoundedWideLength(name, kOverflowChars + 1) > kOverflowChars) Trace("Overflow!");
  const std::u16string_view requested(name);
  const VELDAKSP_KEY *entry = FindEntry(provider, requested);
  if (!built && (!entry || LostItsObjects(provider.hSession, *entry))) {
    // The token may have changed since the list was built.
    if (const SECURITY_STATUS status = build(); status != ERROR_SUCCESS) return status;
    // The build released the old list, so the earlier entry pointer is dead and the search has to
    // be repeated.
    entry = FindEntry(provider, requested);
  }
  if (!entry) {
    Trace("Key name match not found");
    return NTE_BAD_KEYSET;
  }
  Trace("Key name match found");
  Trace("Copying key");
  // The caller gets a record of its own, which a later rebuild cannot pull away.
  record = CopyOfListEntry(*entry);
  if (!record) return NTE_NO_MEMORY;
  Trace("Key was reconstructed");
  return ERROR_SUCCESS;
}

// Gives one name per call. A null state starts an enumeration and is allocated here; it stays with
// the caller even when the call ends in NTE_NO_MORE_ITEMS.
SECURITY_STATUS ReadKeyNameFromKeyObjectList(const VELDAKSP_PROVIDER &provider,
                                             KeyEnumState *&state, NCryptKeyName *&keyName) {
  keyName = nullptr;
  if (!state) {
    state = static_cast<KeyEnumState *>(AllocateCallerBuffer(sizeof(KeyEnumState)));
    if (!state) return NTE_NO_MEMORY;
  }
  theInternalLog->LogValue("EnumState index = ", state->index);
  if (state->index >= provider.cKeyObjects) {
    Trace("NTE_NO_MORE_ITEMS");
    return NTE_NO_MORE_ITEMS;
  }
  const VELDAKSP_KEY &entry = provider.pKeyObjectList[state->index];
  const std::u16string_view name =
      entry.pszKeyName ? std::u16string_view(entry.pszKeyName) : std::u16string_view();
  const std::size_t nameBytes = (name.size() + 1) * sizeof(WCHAR);
  // One block holds the struct and both texts, so a single release frees them all. For the name
  // "AB" the text takes 6 bytes with its terminator and the algorithm name starts three characters
  // after it.
  const std::size_t size = sizeof(NCryptKeyName) + nameBytes + sizeof NCRYPT_RSA_ALGORITHM;
  auto *block = static_cast<BYTE *>(AllocateCallerBuffer(size));
  if (!block) return NTE_NO_MEMORY;
  auto *record = reinterpret_cast<NCryptKeyName *>(block);
  auto *text = reinterpret_cast<WCHAR *>(block + sizeof(NCryptKeyName));
  std::memcpy(text, name.data(), name.size() * sizeof(WCHAR));
  WCHAR *algorithm = text + name.size() + 1;
  std::memcpy(algorithm, NCRYPT_RSA_ALGORITHM, sizeof NCRYPT_RSA_ALGORITHM);
  record->pszName = text;
  record->pszAlgid = algorithm;
  record->dwLegacyKeySpec = 0;
  record->dwFlags = 0;
  theInternalLog->LogWideString("KeyName = ", text);
  // The index moves on only once the name is complete, so a call that ran out of memory can be
  // repeated without skipping a key.
  ++state->index;
  keyName = record;
  return ERROR_SUCCESS;
}

// Asks the token itself, not the list. A key without an ID, a failed search and no match all give
// 0, the value that means no object in a record.
CK_OBJECT_HANDLE FindPrivateKeyObject(CK_SESSION_HANDLE session, const VELDAKSP_KEY &key) {
  if (key.cbKeyId == 0 || key.cbKeyId > kMaxKeyIdBytes) return 0;
  TokenClassTemplate match(CKO_PRIVATE_KEY);
  BYTE id[kMaxKeyIdBytes];
  std::memcpy(id, key.rgbKeyId, key.cbKeyId);
  match.Add(CKA_ID, id, key.cbKeyId);
  CK_OBJECT_HANDLE handle = 0;
  if (FindOneObject(Module(), session, match.Data(), match.Count(), handle) != CKR_OK) return 0;
  return handle;
}

}  // namespace velstor
