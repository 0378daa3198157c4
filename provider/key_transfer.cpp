// Key import from RSA key blobs (in clear or wrapped under a key of the token) and the export
// of a key's public part.
#include "entry_points.h"

#include "export_frame.h"
#include "handle_table.h"
#include "key_lifecycle.h"
#include "key_object_list.h"
#include "key_record.h"
#include "login.h"
#include "process_objects.h"
#include "token_objects/imported_keys.h"
#include "token_objects/key_blobs.h"
#include "token_objects/rsa_pair.h"

#include "platform/wide_text.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velstor {

namespace {

const char kProviderIsNull[] = "NTE_INVALID_HANDLE: pProvider is NULL";
const char kKeyIsNull[] = "NTE_INVALID_HANDLE: pKey is NULL";
const char kLoginFailed[] = "Failed to login. Operation aborted";
constexpr std::size_t kWrappedClearBytes = 8;  // Magic and BitLength stay in clear
// These bits pass the first flag check; others give NTE_BAD_FLAGS. The machine and legacy store
// flags are listed although ImportWork refuses them, so that they get NTE_NOT_SUPPORTED instead.
constexpr DWORD kImportFlags = NCRYPT_NO_KEY_VALIDATION | NCRYPT_MACHINE_KEY_FLAG |
                               NCRYPT_SILENT_FLAG | NCRYPT_OVERWRITE_KEY_FLAG |
                               NCRYPT_WRITE_KEY_TO_LEGACY_STORE_FLAG | NCRYPT_DO_NOT_FINALIZE_FLAG;

using KeyRecordPtr = std::unique_ptr<VELDAKSP_KEY, void (*)(VELDAKSP_KEY *)>;

// The key name of a parameter list: its last NCRYPTBUFFER_PKCS_KEY_NAME buffer, which must
// hold a terminated wide text. Null when there is none.
SECURITY_STATUS ReadKeyNameFromParams(const NCryptBufferDesc &parameters, const WCHAR *&name) {
  name = nullptr;
  if (parameters.cBuffers && !parameters.pBuffers) return NTE_INVALID_PARAMETER;
  // There is no early exit: a later matching buffer replaces an earlier one, and a bad one fails
  // the call even after a good one.
  for (ULONG i = 0; i < parameters.cBuffers; ++i) {
    const NCryptBuffer &buffer = parameters.pBuffers[i];
    // Buffers of another type, without data or too small for one character are skipped, not
    // refused.
    if (buffer.BufferType != NCRYPTBUFFER_PKCS_KEY_NAME || !buffer.pvBuffer || buffer.cbBuffer < 2)
      continue;
    if (buffer.cbBuffer > 0x7FFFFFFF) return NTE_INVALID_PARAMETER;
    const auto *text = static_cast<const WCHAR *>(buffer.pvBuffer);
    const std::size_t chars = buffer.cbBuffer / sizeof(WCHAR);
    // The terminator has to lie inside the buffer, because later readers such as WideLength get
    // only the pointer and no length.
    if (std::find(text, text + chars, u'\0') == text + chars) return NTE_INVALID_PARAMETER;
    name = text;
  }
  return ERROR_SUCCESS;
}

// Gives a buffer of `size` bytes, cut or filled up with zeros: 100 bytes copied to size 128 end in
// 28 zeros. It uses calloc because the record's parts are released with free. At least one byte is
// asked for, as calloc may return null for zero, which would look like lack of memory.
BYTE *CopyOf(const ByteBuffer &bytes, std::size_t size) {
  auto *copy = static_cast<BYTE *>(std::calloc(std::max<std::size_t>(size, 1), 1));
  if (!copy) throw std::bad_alloc();
  if (const std::size_t count = std::min(size, bytes.size()); count) std::memcpy(copy, bytes.data(), count);
  return copy;
}

// The header fields must describe one RSA key of a length a key object may have: the
// modulus BitLength / 8 bytes and, in a private blob, each prime BitLength / 16 bytes.
bool BlobLengthsAgree(const BYTE *blob, std::size_t length, bool isPrivate) {
  if (length < kBlobHeaderBytes) return true;  // Parse answers a short blob
  BCRYPT_RSAKEY_BLOB header;
  std::memcpy(&header, blob, sizeof header);
  // For 2048 bits cbModulus must be 256 and, below, each prime 128. The record stores only
  // dwKeyBitLength and later code derives these sizes from it, so a mismatch let through here
  // would become a wrong read or wipe length.
  if (!IsSupportedKeyBits(header.BitLength) || header.cbModulus != header.BitLength / 8)
    return false;
  if (header.cbPublicExp == 0) return false;
  if (isPrivate)
    return header.cbPrime1 == header.BitLength / 16 && header.cbPrime2 == header.BitLength / 16;
  return true;
}

// The blob behind an import key: the part after the clear header decrypted in one call by
// the import key's private object, the session logged in first.
SECURITY_STATUS UnwrapBlob(ExportFrame &frame, VELDAKSP_PROVIDER &provider,
                           NCRYPT_KEY_HANDLE hImportKey, const BYTE *data, DWORD length,
                           DWORD dwFlags, ByteBuffer &blob) {
  const KeyLease importKey = CheckedKey(&provider, hImportKey);
  if (!importKey)
    return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: hImportKey handle is invalid");
  // Keeps the unsigned subtraction in the Decrypt call from wrapping: a length of 5 would turn 5 -
  // 8 into a huge count.
  if (length < kWrappedClearBytes)
    return frame.Fail(NTE_BAD_DATA, "NTE_BAD_DATA: A wrapped blob holds at least 8 bytes");
  // Comes before the object search, since a token shows its private objects only to a logged-in
  // session.
  if (const SECURITY_STATUS status = Login(&provider, dwFlags); status != ERROR_SUCCESS) {
    frame.Line(kLoginFailed);
    return status;
  }
  // A handle found here stays in the key record, so later unwraps with this key skip the search.
  if (importKey->hPrivateKeyObject == 0)
    importKey->hPrivateKeyObject = FindPrivateKeyObject(provider.hSession, *importKey);
  RSAPair pair;
  pair.SetCryptoki(theCryptokiLibrary.get());
  pair.SetSession(provider.hSession);
  pair.SetObjects(0, importKey->hPrivateKeyObject);
  // Capacity on the way in, clear size on the way out. A 264-byte input carries 256 encrypted
  // bytes; the buffer gets 8 + 264 = 272 bytes, so the 264 bytes announced behind the header do
  // fit.
  DWORD clearLength = length;  // a result never exceeds its input's block
  blob.assign(kWrappedClearBytes + clearLength, 0);
  const SECURITY_STATUS status =
      pair.Decrypt(data + kWrappedClearBytes, length - kWrappedClearBytes,
                   blob.data() + kWrappedClearBytes, &clearLength);
  if (status != ERROR_SUCCESS) {
    // Wiped here because ImportWork sets up its own wiping only after this function has succeeded.
    WipeBuffer(blob);
    return status;
  }
  std::memcpy(blob.data(), data, kWrappedClearBytes);
  blob.resize(kWrappedClearBytes + clearLength);
  return ERROR_SUCCESS;
}

// Creates a public key object on the token from the parts that ImportWork has put in the record,
// under a fresh random ID. On success the record is finished at once, with no separate finalise
// call. On failure ImportWork drops the record.
SECURITY_STATUS ImportPublicKey(ExportFrame &frame, VELDAKSP_PROVIDER &provider, VELDAKSP_KEY &key,
                                DWORD dwFlags) {
  std::array<BYTE, kImportedKeyIdBytes> id{};
  if (Module().C_GenerateRandom(provider.hSession, id.data(), id.size()) != CKR_OK)
    return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: Random number generation failed");
  PublicKey publicKey;
  publicKey.SetCryptoki(theCryptokiLibrary.get());
  publicKey.SetSession(provider.hSession);
  frame.Line("Initializing public key attributes");
  publicKey.SetModulus(key.pbModulus, key.dwKeyBitLength / 8);
  // All four bytes are handed over, zero padding included: 65537 goes out as 01 00 01 00.
  publicKey.SetPublicExponent(key.rgbPublicExponent, sizeof key.rgbPublicExponent);
  publicKey.SetId(id.data(), id.size());
  frame.Line("Creating public key");
  // Declared outside the branch because Create gets a pointer into its text, which must stay valid
  // during that call.
  std::optional<std::string> label;
  if (key.pszKeyName) {
    label = KeyLabel(key.pszKeyName);
    if (const SECURITY_STATUS status = Login(&provider, dwFlags); status != ERROR_SUCCESS) {
      frame.Line(kLoginFailed);
      return status;
    }
  }
  const CK_RV rv = publicKey.Create(
      KeyUsage::Both, label ? reinterpret_cast<const unsigned char *>(label->data()) : nullptr,
      label ? label->size() : 0);
  if (rv != CKR_OK) {
    theExportLog->LogHex("Public key creation failed: ", static_cast<DWORD>(rv));
    return NTE_INTERNAL_ERROR;
  }
  // ExportWork later reads the public blob through this handle and refuses a key whose fFinished
  // is 0; ImportWork refreshes the key list when it is set.
  key.hPublicKeyObject = publicKey.GetHandle();
  key.fFinished = 1;
  return ERROR_SUCCESS;
}

// Keeps the private parts in the record; the finalisation refuses them.
void KeepPrivateParts(VELDAKSP_KEY &key, const PrivateKeyBlob &parsed, const ByteBuffer &blob) {
  // DeleteKeyObject wipes by the same two formulas, so both places must change together. 2048 bits
  // give 256 and 128 bytes.
  const std::size_t modulusBytes = key.dwKeyBitLength / 8;
  const std::size_t primeBytes = key.dwKeyBitLength / 16;
  // A BCRYPT_RSAPRIVATE_BLOB carries only the exponent, the modulus and two primes; the parts it
  // lacks get zero-filled buffers of their proper size.
  const ByteBuffer none;
  key.pbPrivateExponent = CopyOf(none, modulusBytes);
  key.pbPrime1 = CopyOf(parsed.Prime1(), primeBytes);
  key.pbPrime2 = CopyOf(parsed.Prime2(), primeBytes);
  key.pbExponent1 = CopyOf(none, primeBytes);
  key.pbExponent2 = CopyOf(none, primeBytes);
  key.pbCoefficient = CopyOf(none, primeBytes);
  key.pbPrivateKeyBlob = CopyOf(blob, blob.size());
  key.cbPrivateKeyBlob = static_cast<DWORD>(blob.size());
}

// Turns a blob into a key handle: check the arguments, make a record, obtain the clear blob, check
// and parse it, fill the record, then create the public key or keep the private parts. *phKey is
// written only near the end, so a failed import leaves it unchanged. Until then KeyRecordPtr owns
// the record and releases it on each early return.
SECURITY_STATUS ImportWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                           NCRYPT_KEY_HANDLE hImportKey, LPCWSTR pszBlobType,
                           NCryptBufferDesc *pParameterList, NCRYPT_KEY_HANDLE *phKey,
                           PBYTE pbData, DWORD cbData, DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, kProviderIsNull);
  if (!pszBlobType)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszBlobType is NULL");
  const std::u16string_view blobType(pszBlobType);
  const bool isPrivate = blobType == BCRYPT_RSAPRIVATE_BLOB;
  if (!isPrivate && blobType != BCRYPT_RSAPUBLIC_BLOB)
    return frame.Fail(NTE_NOT_SUPPORTED, "NTE_INVALID_PARAMETER: Only RSA BLOBs are currently supported");
  if (!phKey) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: phKey is NULL");
  if (!pbData) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pbData is NULL");
  if (cbData == 0) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: cbData is 0");
  if ((dwFlags & ~kImportFlags) != 0)
    return frame.Fail(NTE_BAD_FLAGS,
                      "NTE_BAD_FLAGS: The dwFlags parameter contains a value that is not valid.");
  if (dwFlags & (NCRYPT_MACHINE_KEY_FLAG | NCRYPT_WRITE_KEY_TO_LEGACY_STORE_FLAG))
    return frame.Fail(NTE_NOT_SUPPORTED,
                      "NTE_NOT_SUPPORTED: NCRYPT_MACHINE_KEY_FLAG and "
                      "NCRYPT_WRITE_KEY_TO_LEGACY_STORE_FLAG are not supported flags.");
  const WCHAR *name = nullptr;
  if (pParameterList && ReadKeyNameFromParams(*pParameterList, name) != ERROR_SUCCESS)
    return frame.Fail(NTE_INVALID_PARAMETER, "ReadKeyNameFromParams failed");
  if (name && !KeyLabel(name))
    return frame.Fail(NTE_INVALID_PARAMETER,
                      "NTE_INVALID_PARAMETER: The key name does not fit a key label");
  VELDAKSP_KEY *created = nullptr;
  if (const SECURITY_STATUS status = CreateNewKeyObject(name, created); status != ERROR_SUCCESS)
    return status;
  KeyRecordPtr key(created, ReleaseKeyRecord);
  if (name) {
    const std::size_t chars = platform::WideLength(name);
    key->cbKeyName = chars < 127 ? static_cast<DWORD>(chars) : 0;
  }

  ByteBuffer blob;
  if (hImportKey) {
    if (const SECURITY_STATUS status =
            UnwrapBlob(frame, *provider, hImportKey, pbData, cbData, dwFlags, blob);
        status != ERROR_SUCCESS)
      return status;
  } else {
    // Works on a copy, which can be wiped without touching the caller's data and gives both
    // branches the same form.
    blob.assign(pbData, pbData + cbData);
  }
  // Wipes the clear key material on each way out from here on. It is declared after `blob` and so
  // destroyed before it, which means the buffer still exists when it is wiped.
  struct Wipe {
    ByteBuffer &bytes;
    ~Wipe() { WipeBuffer(bytes); }
  } wipeBlob{blob};
  if (!BlobLengthsAgree(blob.data(), blob.size(), isPrivate))
    return frame.Fail(NTE_BAD_DATA, "NTE_BAD_DATA: The blob's lengths do not match its bit length");
  PrivateKeyBlob parsed;
  const SECURITY_STATUS parsedStatus = parsed.Parse(blob.data(), blob.size());
  if (parsedStatus == NTE_BUFFER_TOO_SMALL)
    return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: cbBlobBuffer is too small");
  if (parsedStatus != ERROR_SUCCESS) return NTE_INTERNAL_ERROR;
  // The blob's bit length and an algorithm ID of 0 replace the 2048 and 1 that CreateNewKeyObject
  // sets.
  key->dwKeyBitLength = parsed.BitLength();
  key->dwAlgId = 0;
  // This is the bound for the reverse_copy below, which writes into a four-byte array without a
  // check of its own.
  if (parsed.Exponent().size() > sizeof key->rgbPublicExponent)
    return frame.Fail(NTE_NOT_SUPPORTED, "Public exponent length exceeds 32 bits");
  // The blob holds the exponent most significant byte first, the token least significant
  // first.
  std::memset(key->rgbPublicExponent, 0, sizeof key->rgbPublicExponent);
  // The bytes 01 02 03 become 03 02 01 00, the last zero being left by the memset.
  std::reverse_copy(parsed.Exponent().begin(), parsed.Exponent().end(), key->rgbPublicExponent);
  key->pbModulus = CopyOf(parsed.Modulus(), parsed.Modulus().size());

  if (!isPrivate) {
    if (const SECURITY_STATUS status = ImportPublicKey(frame, *provider, *key, dwFlags);
        status != ERROR_SUCCESS)
      return status;
  } else {
    // Comes before finalising, which works on the record. With NCRYPT_DO_NOT_FINALIZE_FLAG the
    // caller gets an unfinished key whose usage can still be set.
    KeepPrivateParts(*key, parsed, blob);
    if (!(dwFlags & NCRYPT_DO_NOT_FINALIZE_FLAG)) {
      frame.Line("Finalizing key...");
      if (const SECURITY_STATUS status = FinalizeKeyRecord(frame, *provider, *key, 0);
          status != ERROR_SUCCESS)
        return status;
    }
  }
  if (key->fFinished) RefreshKeyList(frame, *provider);
  // Ownership moves from the smart pointer to the handle table before the caller sees the handle,
  // so that its first use can pass CheckedKey.
  VELDAKSP_KEY *handed = key.release();
  RegisterKey(handed, provider.get());  // the table owns it from here
  *phKey = reinterpret_cast<NCRYPT_KEY_HANDLE>(handed);
  LogoutToken(provider.get());
  return ERROR_SUCCESS;
}

// Exports only public blobs. A null pbOutput asks for the size, as in GetWork; unlike there,
// *pcbResult is left unchanged on failure, even when the buffer is too small, so a caller learns
// the size by asking with a null buffer.
SECURITY_STATUS ExportWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                           NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType, PBYTE pbOutput,
                           DWORD cbOutput, DWORD *pcbResult, DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, kProviderIsNull);
  const KeyLease key = CheckedKey(provider.get(), hKey);
  if (!key) return frame.Fail(NTE_INVALID_HANDLE, kKeyIsNull);
  if (!pcbResult)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pcbResult is NULL");
  if ((dwFlags & ~NCRYPT_SILENT_FLAG) != 0)
    return frame.Fail(NTE_BAD_FLAGS, "NTE_BAD_FLAGS: No flags are defined for this function.");
  if (!key->fFinished)
    return frame.Fail(NTE_BAD_KEY_STATE, "NTE_BAD_KEY_STATE: Key is not yet finalized");
  if (!pszBlobType)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszBlobType is NULL");
  const std::u16string_view blobType(pszBlobType);
  const bool privateType = blobType == BCRYPT_RSAPRIVATE_BLOB || blobType == BCRYPT_RSAFULLPRIVATE_BLOB;
  if (!privateType && blobType != BCRYPT_RSAPUBLIC_BLOB)
    return frame.Fail(NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: pszBlobType is not supported");
  if (hExportKey)
    return frame.Fail(NTE_NOT_SUPPORTED,
                      "NTE_NOT_SUPPORTED: Encryption of key blobs is not yet supported.");
  if (privateType)
    return frame.Fail(NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: Exporting of private keys is not allowed");
  // Read from the token object, so the export does not depend on the record holding a pbModulus.
  PublicKeyBlob blob;
  if (const SECURITY_STATUS status =
          blob.ReadFromToken(theCryptokiLibrary.get(), provider->hSession, key->hPublicKeyObject);
      status != ERROR_SUCCESS)
    return status;
  DWORD size = 0;
  // With a null target, Write only stores the needed size in `size`.
  blob.Write(nullptr, size);
  if (!pbOutput) {
    theExportLog->LogValue("pbOutput is NULL. Querying key blob size... ", size);
    *pcbResult = size;
    return ERROR_SUCCESS;
  }
  if (cbOutput < size)
    return frame.Fail(NTE_BUFFER_TOO_SMALL,
                      "NTE_BUFFER_TOO_SMALL: The expected output is larger than the output buffer");
  std::memset(pbOutput, 0, cbOutput);
  DWORD written = cbOutput;
  blob.Write(pbOutput, written);
  *pcbResult = written;
  theExportLog->LogBytes("Public Key Blob: ", pbOutput, written);
  return ERROR_SUCCESS;
}

}  // namespace

// Logs the arguments, then runs ImportWork inside Complete. Of pbData only the address is logged
// here, since it may point to a private key in clear.
SECURITY_STATUS ImportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hImportKey,
                          LPCWSTR pszBlobType, NCryptBufferDesc *pParameterList,
                          NCRYPT_KEY_HANDLE *phKey, PBYTE pbData, DWORD cbData, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPImportKey");
  frame.Arg("hProvider      : ", hProvider);
  frame.Arg("hImportKey     : ", hImportKey);
  frame.WideArg("pszBlobType    : ", pszBlobType);
  frame.Arg("pParameterList : ", pParameterList);
  frame.Arg("phKey          : ", phKey);
  frame.Arg("pbData         : ", pbData);
  frame.Arg("cbData         : ", cbData);
  frame.Arg("dwFlags        : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return ImportWork(frame, hProvider, hImportKey, pszBlobType, pParameterList, phKey, pbData,
                      cbData, dwFlags);
  });
}

// pParameterList is logged but not passed to ExportWork, so it has no effect on the result.
SECURITY_STATUS ExportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                          NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                          NCryptBufferDesc *pParameterList, PBYTE pbOutput, DWORD cbOutput,
                          DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPExportKey");
  frame.Arg("hProvider      : ", hProvider);
  frame.Arg("hKey           : ", hKey);
  frame.Arg("hExportKey     : ", hExportKey);
  frame.WideArg("pszBlobType    : ", pszBlobType);
  frame.Arg("pParameterList : ", pParameterList);
  frame.Arg("pbOutput       : ", pbOutput);
  frame.Arg("cbOutput       : ", cbOutput);
  frame.Arg("pcbResult      : ", pcbResult);
  frame.Arg("dwFlags        : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return ExportWork(frame, hProvider, hKey, hExportKey, pszBlobType, pbOutput, cbOutput,
                      pcbResult, dwFlags);
  });
}

}  // namespace velstor
