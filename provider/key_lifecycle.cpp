// Key creation, finalisation and deletion on the token.
#include "key_lifecycle.h"

#include "entry_points.h"
#include "handle_table.h"
#include "key_object_list.h"
#include "key_record.h"
#include "login.h"
#include "process_objects.h"
#include "token_objects/imported_keys.h"
#include "token_objects/rsa_pair.h"

#include "platform/byte_text.h"
#include "platform/registry.h"

#include <memory>

namespace velstor {

namespace {

const char kProviderIsNull[] = "NTE_INVALID_HANDLE: pProvider is NULL";
const char kKeyIsNull[] = "NTE_INVALID_HANDLE: pKey is NULL";
const char kLoginFailed[] = "Failed to login. Operation aborted";
const WCHAR kRegistrationKey[] =
    u"System\\CurrentControlSet\\Control\\Cryptography\\Providers\\Tarvonic KSP v1.0";
const WCHAR kDefaultKeyLength[] = u"Default Key Length";

// CreateWork refuses specs above AT_SIGNATURE before it calls this, so the closing 0 there means a
// spec of 0, a key bound to neither use.
DWORD AlgIdOf(DWORD legacyKeySpec) {
  if (legacyKeySpec == AT_KEYEXCHANGE) return CALG_RSA_KEYX;
  if (legacyKeySpec == AT_SIGNATURE) return CALG_RSA_SIGN;
  return 0;
}

// Reads the result of AlgIdOf back as a usage, with 0 allowing both. An algorithm outside those
// three values gives nothing, which RefuseImportedPrivateKey turns into NTE_BAD_KEYSET.
std::optional<KeyUsage> UsageOf(DWORD algId) {
  if (algId == 0) return KeyUsage::Both;
  if (algId == CALG_RSA_KEYX) return KeyUsage::Exchange;
  if (algId == CALG_RSA_SIGN) return KeyUsage::Signature;
  return std::nullopt;
}

// The existing pair of that label, looked up on the session as it is logged in.
SECURITY_STATUS ValidateKeyFileExistence(VELDAKSP_KEY &key, const VELDAKSP_PROVIDER &provider) {
  RSAPair pair;
  pair.SetSession(provider.hSession);
  pair.SetCryptoki(theCryptokiLibrary.get());
  const SECURITY_STATUS status = pair.FindByLabel(key.pszKeyName);
  // Only a whole pair names the key that an overwrite replaces.
  if (status == NTE_EXISTS) {
    // These handles belong to the old pair until AdoptPair replaces them; fOverwrite is what tells
    // FinalizeKeyRecord to destroy the objects behind them.
    key.hPublicKeyObject = pair.PublicKeyObject();
    key.hPrivateKeyObject = pair.PrivateKeyObject();
  }
  return status;
}

SECURITY_STATUS CreateWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                           NCRYPT_KEY_HANDLE *phKey, LPCWSTR pszAlgId, LPCWSTR pszKeyName,
                           DWORD dwLegacyKeySpec, DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, kProviderIsNull);
  if (!phKey) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: phKey is NULL");
  if (!pszAlgId) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszAlgID is NULL");
  if ((dwFlags & ~(NCRYPT_MACHINE_KEY_FLAG | NCRYPT_SILENT_FLAG | NCRYPT_OVERWRITE_KEY_FLAG)) != 0)
    return frame.Fail(NTE_BAD_FLAGS,
                      "NTE_BAD_FLAGS: Only NCRYPT_MACHINE_KEY_FLAG and NCRYPT_OVERWIRTE_KEY_FLAG is "
                      "acceptable.");
  if (std::u16string_view(pszAlgId) != NCRYPT_RSA_ALGORITHM)
    return frame.Fail(NTE_NOT_SUPPORTED,
                      "NTE_NOT_SUPPORTED: This KSP only supports NCRYPT_RSA_ALGORITHM");
  if (dwLegacyKeySpec > AT_SIGNATURE)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: Invalid dwLegacyKeySpec value");
  if (pszKeyName && !KeyLabel(pszKeyName))
    return frame.Fail(NTE_INVALID_PARAMETER,
                      "NTE_INVALID_PARAMETER: The key name does not fit a key label");

  VELDAKSP_KEY *created = nullptr;
  if (const SECURITY_STATUS status = CreateNewKeyObject(pszKeyName, created);
      status != ERROR_SUCCESS) {
    frame.Line("Failed to create new key object");
    return status;
  }
  std::unique_ptr<VELDAKSP_KEY, void (*)(VELDAKSP_KEY *)> key(created, ReleaseKeyRecord);
  if (pszKeyName) {
    frame.Line("Validating key file existence");
    const SECURITY_STATUS status = ValidateKeyFileExistence(*key, *provider);
    if (status == NTE_EXISTS && !(dwFlags & NCRYPT_OVERWRITE_KEY_FLAG))
      return frame.Fail(NTE_EXISTS, "NTE_EXISTS: A key with the same name already exists");
    if (status == NTE_EXISTS) {
      frame.Line("NTE_EXISTS: A key with same name exists and will be overwritten");
      key->fOverwrite = 1;
    } else if (status != NTE_NOT_FOUND) {
      frame.Line("Failed to validate key file existence");
      return status;
    }
  }
  DWORD bits = 0;
  DWORD size = sizeof bits;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, kRegistrationKey, kDefaultKeyLength,
                   RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &bits, &size) != ERROR_SUCCESS)
    return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: Failed to get registry key");
  if (!IsValidKeyLength(bits))
    return frame.Fail(NTE_INTERNAL_ERROR,
                      "NTE_INTERNAL_ERROR: The registry's Default Key Length is invalid");
  key->dwKeyBitLength = bits;
  key->dwAlgId = AlgIdOf(dwLegacyKeySpec);
  VELDAKSP_KEY *handed = key.release();
  RegisterKey(handed, provider.get());  // the table owns it from here
  *phKey = reinterpret_cast<NCRYPT_KEY_HANDLE>(handed);
  frame.Arg("Key handle: ", handed);
  return ERROR_SUCCESS;
}

// The pair made from imported private material: never written, so always refused.
SECURITY_STATUS RefuseImportedPrivateKey(ExportFrame &frame, const VELDAKSP_PROVIDER &provider,
                                         const VELDAKSP_KEY &key) {
  frame.Line("Key is imported");
  const std::optional<KeyUsage> usage = UsageOf(key.dwAlgId);
  if (!usage) return frame.Fail(NTE_BAD_KEYSET, "NTE_BAD_KEYSET: key AlgID is invalid");
  // The CRT parts are half as long as the modulus: a 2048-bit key has 256 bytes of modulus and 128
  // bytes for each prime.
  const std::size_t modulusBytes = key.dwKeyBitLength / 8;
  const std::size_t primeBytes = key.dwKeyBitLength / 16;
  PrivateKey privateKey;
  privateKey.SetCryptoki(theCryptokiLibrary.get());
  privateKey.SetSession(provider.hSession);
  privateKey.SetModulus(key.pbModulus, modulusBytes);
  privateKey.SetPublicExponent(key.rgbPublicExponent, sizeof key.rgbPublicExponent);
  privateKey.SetPrivateExponent(key.pbPrivateExponent, modulusBytes);
  privateKey.SetPrimes(key.pbPrime1, primeBytes, key.pbPrime2, primeBytes);
  privateKey.SetExponents(key.pbExponent1, primeBytes, key.pbExponent2, primeBytes);
  privateKey.SetCoefficient(key.pbCoefficient, primeBytes);
  frame.Line("Creating private key");
  const std::optional<std::string> label = KeyLabel(key.pszKeyName);
  const auto *labelBytes = label ? reinterpret_cast<const unsigned char *>(label->c_str()) : nullptr;
  // The length counts the terminator, so the label "abc" is passed as 4 bytes and a nameless key
  // as null and 0.
  const CK_RV rv = privateKey.Create(*usage, labelBytes, label ? label->size() + 1 : 0);
  theExportLog->LogHex("Private key creation failed: ", static_cast<DWORD>(rv));
  return NTE_INTERNAL_ERROR;
}

SECURITY_STATUS FinalizeWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                             NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, kProviderIsNull);
  const KeyLease key = CheckedKey(provider.get(), hKey);
  if (!key) return frame.Fail(NTE_INVALID_HANDLE, kKeyIsNull);
  if ((dwFlags & ~(NCRYPT_NO_KEY_VALIDATION | NCRYPT_SILENT_FLAG |
                   NCRYPT_WRITE_KEY_TO_LEGACY_STORE_FLAG)) != 0)
    return frame.Fail(NTE_BAD_FLAGS,
                      "NTE_BAD_FLAGS: Only NCRYPT_NO_KEY_VALIDATION, "
                      "NCRYPT_WRITE_KEY_TO_LEGACY_STORE_FLAG, and NCRYPT_SILENT_FLAG are "
                      "acceptable flags.");
  return FinalizeKeyRecord(frame, *provider, *key, dwFlags);
}

// The handle names the generated pair from now on.
void AdoptPair(ExportFrame &frame, VELDAKSP_PROVIDER &provider, VELDAKSP_KEY &key,
               const RSAPair &pair) {
  // From here on the handles are the key's own, so both flags must change along with them:
  // DeleteWork destroys the objects of a finished key, and a second finalisation is refused.
  key.hPublicKeyObject = pair.PublicKeyObject();
  key.hPrivateKeyObject = pair.PrivateKeyObject();
  key.fOverwrite = 0;
  key.fFinished = 1;
  RefreshKeyList(frame, provider);
}

SECURITY_STATUS DeleteWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                           DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, kProviderIsNull);
  const KeyLease key = CheckedKey(provider.get(), hKey);
  if (!key) return frame.Fail(NTE_INVALID_HANDLE, kKeyIsNull);
  if ((dwFlags & ~NCRYPT_SILENT_FLAG) != 0)
    return frame.Fail(NTE_BAD_FLAGS, "NTE_BAD_FLAGS: Only NCRYPT_SILENT_FLAG is acceptable");
  // An unfinished key has nothing on the token; the handles it holds belong to the key an
  // overwrite would have replaced.
  if (key->fFinished) {
    if (const SECURITY_STATUS status = Login(provider.get(), dwFlags); status != ERROR_SUCCESS) {
      frame.Line(kLoginFailed);
      return status;
    }
    if (key->hPrivateKeyObject == 0)
      key->hPrivateKeyObject = FindPrivateKeyObject(provider->hSession, *key);
    bool destroyedAll = true;
    for (CK_OBJECT_HANDLE *object : {&key->hPrivateKeyObject, &key->hPublicKeyObject}) {
      if (*object == 0) continue;
      if (Module().C_DestroyObject(provider->hSession, *object) == CKR_OK)
        *object = 0;
      else
        destroyedAll = false;
    }
    if (!destroyedAll)
      return frame.Fail(NTE_INTERNAL_ERROR,
                        "NTE_INTERNAL_ERROR: DestroyObject failed. Check PKCS logs for detailed "
                        "information");
    RefreshKeyList(frame, *provider);
  }
  key->hPublicKeyObject = 0;
  key->hPrivateKeyObject = 0;
  key->fFinished = 0;
  key->fOverwrite = 0;
  DeleteKeyObject(*key);
  return ERROR_SUCCESS;
}

}  // namespace

// A null name and an unfit one both give nothing, so callers test for null first to tell a
// nameless key from a bad name.
std::optional<std::string> KeyLabel(const WCHAR *name) {
  if (!name) return std::nullopt;
  std::optional<std::string> label = platform::WideTextToBytes(name);
  if (!label || label->size() > kMaxNewLabelBytes) return std::nullopt;
  return label;
}

// 1536 passes as three steps of 512, 1000 fails because 488 is left over, and 0 fails the lower
// bound.
bool IsValidKeyLength(DWORD bits) { return bits >= 512 && bits <= 4096 && bits % 512 == 0; }

// A failure is just noted, because the callers have already changed the token and their own status
// has to stand. A later lookup rebuilds the list when a name is missing or its objects are gone.
void RefreshKeyList(ExportFrame &frame, VELDAKSP_PROVIDER &provider) {
  if (InitializeObjectList(provider) != ERROR_SUCCESS)
    frame.Line("The key list could not be rebuilt; it is rebuilt at the next lookup");
}

// The order keeps the old key until a new one exists: state and input checks, login, generation,
// then removal of the replaced pair and adoption. Apart from a key that was already finished, a
// return before AdoptPair leaves fFinished at 0, so the same record can be finalised again.
SECURITY_STATUS FinalizeKeyRecord(ExportFrame &frame, VELDAKSP_PROVIDER &provider,
                                  VELDAKSP_KEY &key, DWORD dwFlags) {
  frame.Line("Checking if key is not yet finalized");
  if (key.fFinished) return NTE_BAD_KEY_STATE;
  if (key.pbPrivateKeyBlob) return RefuseImportedPrivateKey(frame, provider, key);
  // CreateWork has checked the length it stored, but the field can change between creation and
  // finalisation, so it is checked again before it reaches the token.
  if (!IsValidKeyLength(key.dwKeyBitLength))
    return frame.Fail(NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: The key length is invalid");
  std::optional<std::string> label;
  if (key.pszKeyName) {
    label = KeyLabel(key.pszKeyName);
    if (!label)
      return frame.Fail(NTE_INVALID_PARAMETER,
                        "NTE_INVALID_PARAMETER: The key name does not fit a key label");
  }
  if (const SECURITY_STATUS status = Login(&provider, dwFlags); status != ERROR_SUCCESS) {
    frame.Line(kLoginFailed);
    return status;
  }
  RSAPair pair;
  pair.SetSession(provider.hSession);
  pair.SetCryptoki(theCryptokiLibrary.get());
  pair.SetModulusBits(key.dwKeyBitLength);
  // Only a named key gets the token flag; a nameless pair is generated without a label and lasts
  // no longer than the session.
  pair.SetTokenFlag(label.has_value());
  frame.Line("Generating key pair");
  const SECURITY_STATUS generated = pair.GenerateKeyPair(
      label ? reinterpret_cast<const unsigned char *>(label->data()) : nullptr,
      label ? label->size() : 0);
  if (generated != ERROR_SUCCESS) {
    theExportLog->LogHex("NTE_INTERNAL_ERROR: GenerateKeyPair failed - ",
                         static_cast<DWORD>(generated));
    return NTE_INTERNAL_ERROR;
  }
  // The replaced key goes only once its successor exists, private object first.
  frame.Line("Checking if overwrite flag is set");
  // Until the old objects are destroyed both pairs carry the same label, so the old ones are
  // reached by the handles saved at creation and not by a new search.
  if (key.fOverwrite) {
    frame.Line("Overwrite flag is set.");
    if (key.hPrivateKeyObject != 0 &&
        Module().C_DestroyObject(provider.hSession, key.hPrivateKeyObject) != CKR_OK) {
      // Nothing of the old key is gone: the token stays as it was, without the new pair.
      for (const CK_OBJECT_HANDLE made : {pair.PrivateKeyObject(), pair.PublicKeyObject()}) {
        // Both handles were copied into the loop's list before it began, so changing the handle in
        // pair here cannot alter the second round.
        pair.SetHandle(made);
        pair.Destroy();
      }
      return frame.Fail(NTE_INTERNAL_ERROR,
                        "NTE_INTERNAL_ERROR: Private key deletion failed. Check PKCS logs for more "
                        "information.");
    }
    key.hPrivateKeyObject = 0;
    if (key.hPublicKeyObject != 0 &&
        Module().C_DestroyObject(provider.hSession, key.hPublicKeyObject) != CKR_OK) {
      // The old private key is gone for good, so the new pair is the only usable key of the
      // name: it stays, the handle takes it, and the old public object is left behind.
      frame.Line("NTE_INTERNAL_ERROR: Public key deletion failed. Check PKCS logs for more "
                 "information.");
      frame.Line("The new key pair is kept");
      AdoptPair(frame, provider, key, pair);
      // The error reports the leftover public object, yet the key is finished: finalising it again
      // returns NTE_BAD_KEY_STATE.
      return NTE_INTERNAL_ERROR;
    }
    key.fOverwrite = 0;
  }
  theExportLog->LogValue("Bit length: ", key.dwKeyBitLength);
  AdoptPair(frame, provider, key, pair);
  return ERROR_SUCCESS;
}

SECURITY_STATUS CreatePersistedKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE *phKey,
                                   LPCWSTR pszAlgId, LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                                   DWORD dwFlags) {
  ExportFrame frame("VELDAKSPCreatePersistedKey");
  frame.Arg("hProvider       : ", hProvider);
  frame.Arg("phKey           : ", phKey);
  frame.WideArg("pszAlgId        : ", pszAlgId);
  frame.WideArg("pszKeyName      : ", pszKeyName);
  frame.Arg("dwLegacyKeySpec : ", dwLegacyKeySpec);
  frame.Arg("dwFlags         : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return CreateWork(frame, hProvider, phKey, pszAlgId, pszKeyName, dwLegacyKeySpec, dwFlags);
  });
}

namespace {

// FinalizeKey and DeleteKey take the same arguments.
void KeyAndFlagsArgs(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                     DWORD dwFlags) {
  frame.Arg("hProvider : ", hProvider);
  frame.Arg("hKey      : ", hKey);
  frame.Arg("dwFlags   : ", dwFlags);
  // CreatePersistedKey does the same before its work; a new caller of this helper gets the
  // clearing as a side effect.
  ClearProviderCache();
}

}  // namespace

SECURITY_STATUS FinalizeKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPFinalizeKey");
  KeyAndFlagsArgs(frame, hProvider, hKey, dwFlags);
  return Complete(frame, [&] { return FinalizeWork(frame, hProvider, hKey, dwFlags); });
}

SECURITY_STATUS DeleteKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPDeleteKey");
  KeyAndFlagsArgs(frame, hProvider, hKey, dwFlags);
  return Complete(frame, [&] { return DeleteWork(frame, hProvider, hKey, dwFlags); });
}

}  // namespace velstor
