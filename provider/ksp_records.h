// The provider's handle records. A CNG provider handle is the address of a VELDAKSP_PROVIDER,
// a key handle the address of a VELDAKSP_KEY. Both begin with their length and a four-byte
// tag, which the handle checks read before anything else.
#pragma once

#include "platform/cng_key_storage.h"

#include "handle_table.h"
#include "locked_module.h"

#include <p11-kit/pkcs11.h>

#include <cstdint>
#include <mutex>

namespace velstor {

constexpr BYTE kProviderTag[4] = {'V', 'E', 'L', 'D'};
constexpr BYTE kKeyTag[4] = {'R', 'S', 'A', '1'};
// A slot's reader name is its whole description: at most this many UTF-8 bytes, so at most
// as many characters.
constexpr DWORD kReaderNameBytes = 64;

using CriticalSection = std::mutex;

struct VELDAKSP_KEY;

struct VELDAKSP_PROVIDER {
  DWORD cbLength;          // record size plus the name's bytes with terminator
  BYTE dwMagic[4];         // "VELD"
  WCHAR *pszName;          // the provider name as opened
  WCHAR *pszContext;       // "Use Context", else null
  CK_SESSION_HANDLE hSession;
  VELDAKSP_KEY *pKeyObjectList;
  DWORD cKeyObjects;
  BYTE *pbPin;             // never set by an operation; wiped when it is
  DWORD cbPin;
  WCHAR *pszReaderName;    // the slot's whole reader name with its terminator
  CK_SLOT_ID slotId;
  HWND hWnd;               // parent of the PIN dialog
  CriticalSection *pCriticalSection;
};

struct VELDAKSP_KEY {
  DWORD cbLength;
  BYTE dwMagic[4];         // "RSA1"
  WCHAR *pszKeyName;
  DWORD cbKeyName;
  DWORD dwAlgId;
  DWORD dwKeyBitLength;
  DWORD dwExportPolicy;
  DWORD dwKeyUsage;
  DWORD fOverwrite;
  DWORD fFinished;
  BYTE *pbPrivateKeyBlob;
  DWORD cbPrivateKeyBlob;
  BCRYPT_ALG_HANDLE hAlgProvider;
  CK_OBJECT_HANDLE hPublicKeyObject;
  CK_OBJECT_HANDLE hPrivateKeyObject;
  BYTE rgbKeyId[200];
  DWORD cbKeyId;
  BYTE rgbPublicExponent[4];
  BYTE *pbModulus;
  BYTE *pbPrime1;
  BYTE *pbPrime2;
  BYTE *pbExponent1;
  BYTE *pbExponent2;
  BYTE *pbCoefficient;
  BYTE *pbPrivateExponent;
  WCHAR *pszLabel;         // a list entry's CKA_LABEL, byte per character; else null
};

// An entry point's hold on its provider handle for the whole call. It takes the module lock
// first, so that the call's module work runs as one unit and no other call changes or frees
// the record meanwhile, then runs the handle check: a handle that is not a live record of
// the process (handle_table.h), a length below the record's size or another tag leave it
// empty. The record stays in memory while the hold lasts, also when a PIN dialog lets a
// free of it run in between.
class ProviderCall {
 public:
  ProviderCall() = default;
  explicit ProviderCall(NCRYPT_PROV_HANDLE handle);

  explicit operator bool() const { return record_ != nullptr; }
  VELDAKSP_PROVIDER *get() const { return record_.get(); }
  VELDAKSP_PROVIDER *operator->() const { return record_.get(); }
  VELDAKSP_PROVIDER &operator*() const { return *record_; }

 private:
  std::unique_lock<ModuleLock> lock_;
  ProviderLease record_;
};

// The key handle check, for a call that holds `owner`: the key must also belong to it. Null
// when the check fails; else the record, kept in memory while the lease lasts.
KeyLease CheckedKey(const VELDAKSP_PROVIDER *owner, NCRYPT_KEY_HANDLE handle);

// Wipes and releases a key record's private key blob and releases its name, label and RSA
// parts; the record itself stays.
void DeleteKeyObject(VELDAKSP_KEY &key);

}  // namespace velstor
