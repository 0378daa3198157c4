// The secret keys of a logged-in token as the secret key manager lists them (at most ten),
// and the module calls that add and change one.
#pragma once

#include <cstddef>
#include <vector>

#include <p11-kit/pkcs11.h>

#include "app/managers/secret_key_info.h"

class VELDACryptoki;

constexpr std::size_t kMaxListedSecretKeys = 10;

class SecretKeyList {
 public:
  // Refreshes the token's flags, then reads the keys into new records. Kept only when
  // everything was read; on a failure the list is empty and the first failing code is
  // returned, so no row can point at another key's record or at handle 0.
  CK_RV Load(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_SLOT_ID slot);
  void Clear();

  std::size_t Count() const { return m_keys.size(); }
  const std::vector<SecretKeyInfo> &Keys() const { return m_keys; }
  const std::vector<CK_OBJECT_HANDLE> &Handles() const { return m_handles; }

 private:
  std::vector<SecretKeyInfo> m_keys;
  std::vector<CK_OBJECT_HANDLE> m_handles;
};

// CKA_LABEL as sent: the low 8 bits of each character, zero-padded to 32 bytes.
std::vector<CK_BYTE> LabelBytes(const wxString &label);

// A new token key of the record's type, label, ID, flags and value; it is created
// sensitive, so its value never reads back. The record's value is wiped afterwards.
CK_RV CreateSecretKey(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, SecretKeyInfo &key);
// Label, ID and the seven usage flags of a listed key; type, value and CKA_MODIFIABLE stay.
CK_RV EditSecretKey(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE handle,
                    const SecretKeyInfo &key);
