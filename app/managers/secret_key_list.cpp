#include "app/managers/secret_key_list.h"

#include <algorithm>

#include <openssl/crypto.h>
#include "vendor/veld_pkcs11.h"

#include "app/managers/hex_text.h"
#include "token/random_pin.h"
#include "token/text_utils.h"
#include "token/veld_cryptoki.h"

namespace {

constexpr std::size_t kLabelBytes = 32;

CK_ATTRIBUTE Entry(CK_ATTRIBUTE_TYPE type, void *value, CK_ULONG length)
{
  return CK_ATTRIBUTE{type, value, length};
}

// The usage flags in the order the templates carry them.
std::vector<CK_ATTRIBUTE> FlagEntries(SecretKeyInfo &key)
{
  return {Entry(CKA_DERIVE, &key.bDerive, 1), Entry(CKA_ENCRYPT, &key.bEncrypt, 1),
          Entry(CKA_DECRYPT, &key.bDecrypt, 1), Entry(CKA_SIGN, &key.bSign, 1),
          Entry(CKA_VERIFY, &key.bVerify, 1),   Entry(CKA_WRAP, &key.bWrap, 1),
          Entry(CKA_UNWRAP, &key.bUnwrap, 1)};
}

// One key's attributes; a key whose length may not be read answers
// CKR_KEY_UNEXTRACTABLE and is read again without it, shown as 16 bytes long.
CK_RV ReadKey(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
              SecretKeyInfo &key)
{
  std::vector<CK_ATTRIBUTE> entries = {
      Entry(CKA_LABEL, nullptr, 0), Entry(CKA_ID, nullptr, 0),
      Entry(CKA_KEY_TYPE, &key.keyType, sizeof key.keyType),
      Entry(CKA_MODIFIABLE, &key.bModifiable, 1)};
  const std::vector<CK_ATTRIBUTE> flags = FlagEntries(key);
  entries.insert(entries.end(), flags.begin(), flags.end());
  entries.push_back(Entry(CKA_VALUE_LEN, &key.nValueLength, sizeof key.nValueLength));

  CK_ULONG count = static_cast<CK_ULONG>(entries.size());
  CK_RV rv = cryptoki.GetAttributeValue(session, handle, entries.data(), count);
  if (rv == CKR_KEY_UNEXTRACTABLE) {
    --count;
    rv = cryptoki.GetAttributeValue(session, handle, entries.data(), count);
  }
  if (rv != CKR_OK) return rv;

  // Buffers of the reported lengths: a longer label or ID of another application's key
  // is read whole, never past its buffer.
  std::vector<CK_BYTE> label(std::max<CK_ULONG>(entries[0].ulValueLen, kLabelBytes), 0);
  std::vector<CK_BYTE> id(entries[1].ulValueLen, 0);
  key.nKeyIdLength = entries[1].ulValueLen;
  entries[0].pValue = label.data();
  entries[1].pValue = id.empty() ? nullptr : id.data();
  rv = cryptoki.GetAttributeValue(session, handle, entries.data(), count);
  if (rv != CKR_OK) return rv;
  if (count < entries.size()) key.nValueLength = 16;
  key.strLabel = PaddedAsciiToString(label.data(), label.size());
  key.strKeyId = BytesToHexString(id.data(), id.size());
  return CKR_OK;
}

}  // namespace

void SecretKeyList::Clear()
{
  m_keys.clear();
  m_handles.clear();
}

CK_RV SecretKeyList::Load(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_SLOT_ID slot)
{
  Clear();
  CK_RV rv = cryptoki.RefreshTokenFlag(slot);
  if (rv != CKR_OK) return rv;

  CK_OBJECT_CLASS secretKey = CKO_SECRET_KEY;
  CK_BBOOL onToken = CK_TRUE;
  CK_ATTRIBUTE match[] = {Entry(CKA_CLASS, &secretKey, sizeof secretKey),
                          Entry(CKA_TOKEN, &onToken, 1)};
  CK_ULONG found = 0;
  rv = cryptoki.FindObjects(session, match, 2, nullptr, kMaxListedSecretKeys, &found);
  if (rv != CKR_OK || found == 0) return rv;
  std::vector<CK_OBJECT_HANDLE> handles(kMaxListedSecretKeys, 0);
  rv = cryptoki.FindObjects(session, match, 2, handles.data(), kMaxListedSecretKeys, &found);
  if (rv != CKR_OK) return rv;
  handles.resize(std::min<CK_ULONG>(found, kMaxListedSecretKeys));

  std::vector<SecretKeyInfo> keys(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    rv = ReadKey(cryptoki, session, handles[i], keys[i]);
    if (rv != CKR_OK) return rv;
  }
  m_keys = std::move(keys);
  m_handles = std::move(handles);
  return CKR_OK;
}

std::vector<CK_BYTE> LabelBytes(const wxString &label)
{
  std::vector<CK_BYTE> bytes(kLabelBytes, 0);
  for (std::size_t i = 0; i < label.length() && i < kLabelBytes; ++i)
    bytes[i] = static_cast<CK_BYTE>(label[i].GetValue() & 0xFF);
  return bytes;
}

CK_RV CreateSecretKey(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, SecretKeyInfo &key)
{
  std::vector<CK_BYTE> label = LabelBytes(key.strLabel);
  std::vector<CK_BYTE> id(kHexBytesCapacity, 0);
  std::vector<CK_BYTE> value(kHexBytesCapacity, 0);
  HexStringToBytes(key.strKeyId, id.data(), id.size());
  HexStringToBytes(key.strKeyValue, value.data(), value.size());
  WipeString(key.strKeyValue);

  CK_KEY_TYPE keyType = key.keyType;
  CK_BBOOL onToken = CK_TRUE;
  CK_BBOOL sensitive = CK_TRUE;
  CK_OBJECT_CLASS secretKey = CKO_SECRET_KEY;
  std::vector<CK_ATTRIBUTE> entries = {
      Entry(CKA_LABEL, label.data(), kLabelBytes),
      Entry(CKA_ID, id.data(), std::min<CK_ULONG>(key.nKeyIdLength, kHexBytesCapacity))};
  const std::vector<CK_ATTRIBUTE> flags = FlagEntries(key);
  entries.insert(entries.end(), flags.begin(), flags.end());
  entries.push_back(Entry(CKA_MODIFIABLE, &key.bModifiable, 1));
  entries.push_back(Entry(CKA_TRV_CREATE_KEY_TYPE, &keyType, sizeof keyType));
  entries.push_back(
      Entry(CKA_VALUE, value.data(), std::min<CK_ULONG>(key.nValueLength, kHexBytesCapacity)));
  entries.push_back(Entry(CKA_TOKEN, &onToken, 1));
  entries.push_back(Entry(CKA_CLASS, &secretKey, sizeof secretKey));
  // Without it any logged-in client could read the stored value back.
  entries.push_back(Entry(CKA_SENSITIVE, &sensitive, 1));

  CK_OBJECT_HANDLE created = 0;
  const CK_RV rv = cryptoki.CreateCryptoObject(session, entries.data(),
                                               static_cast<CK_ULONG>(entries.size()), &created);
  OPENSSL_cleanse(value.data(), value.size());
  return rv;
}

CK_RV EditSecretKey(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
                    const SecretKeyInfo &key)
{
  SecretKeyInfo flags = key;
  std::vector<CK_BYTE> label = LabelBytes(key.strLabel);
  std::vector<CK_BYTE> id(kHexBytesCapacity, 0);
  HexStringToBytes(key.strKeyId, id.data(), id.size());
  std::vector<CK_ATTRIBUTE> entries = {
      Entry(CKA_LABEL, label.data(), kLabelBytes),
      Entry(CKA_ID, key.nKeyIdLength ? id.data() : nullptr,
            std::min<CK_ULONG>(key.nKeyIdLength, kHexBytesCapacity))};
  const std::vector<CK_ATTRIBUTE> flagEntries = FlagEntries(flags);
  entries.insert(entries.end(), flagEntries.begin(), flagEntries.end());
  return cryptoki.SetAttributeValue(session, handle, entries.data(),
                                    static_cast<CK_ULONG>(entries.size()));
}
