// Keys made through the provider as an application makes them, and OpenSSL on the other
// side: hashes, the exported public blob as an OpenSSL key, and blobs built from OpenSSL keys.
#pragma once

#include "key_fixture.h"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace ksptest {

using Bytes = std::vector<unsigned char>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)>;

Bytes Digest(const EVP_MD *md, const std::string &text);
// An OpenSSL key from an RSAPUBLICBLOB; null for a malformed blob.
PkeyPtr KeyFromPublicBlob(const Bytes &blob);
// A fresh RSA key of `bits` with the public exponent `exponent`.
PkeyPtr NewRsaKey(int bits, unsigned long exponent);
// RSAPUBLICBLOB or RSAPRIVATEBLOB of an OpenSSL key, big-endian numbers without padding.
Bytes BlobOf(const EVP_PKEY *key, bool withPrimes);
// PKCS #1 v1.5 signature and encryption with OpenSSL; empty on failure.
bool OpensslVerify(EVP_PKEY *key, const EVP_MD *md, const Bytes &hash, const Bytes &signature);
Bytes OpensslEncrypt(EVP_PKEY *key, const Bytes &data);
Bytes OpensslDecrypt(EVP_PKEY *key, const Bytes &data);

class CryptoTest : public KeyTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Creates and finalises a key (nameless for an empty name); fails the test otherwise.
  NCRYPT_KEY_HANDLE CreateKey(const std::u16string &name, DWORD flags = 0);
  // RSAPUBLICBLOB of the key through ExportKey (length query first).
  Bytes ExportPublic(NCRYPT_KEY_HANDLE key);
  Bytes Sign(NCRYPT_KEY_HANDLE key, const Bytes &hash, SECURITY_STATUS *status = nullptr);

  CK_SLOT_ID slot_ = 0;
  NCRYPT_PROV_HANDLE provider_handle_ = 0;
};

}  // namespace ksptest
