// One load of a token's certificates, public keys and private keys (at most ten of each),
// read through the logged-in session, and the pairing of keys with certificates: first by
// equal CKA_ID, then the counterpart of a key found that way by its key-pair index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "app/managers/object_search.h"

class VELDACryptoki;

constexpr std::size_t kMaxIdBytes = 256;
constexpr std::size_t kMaxNameBytes = 1000;
constexpr std::uint8_t kNoKeyIndex = 0xFF;

struct CertificateInfo {
  std::int32_t nIndex = -1;
  std::vector<std::uint8_t> id;        // at most kMaxIdBytes
  bool idTooLong = false;              // CKA_ID longer than kMaxIdBytes: not read, pairs with nothing
  std::vector<std::uint8_t> subject;   // DER, at most kMaxNameBytes
  wxString strSubject;
  std::vector<std::uint8_t> issuer;
  wxString strIssuer;
  bool bHasPrivateKey = false;
  std::uint8_t privateKeyIndex = kNoKeyIndex;
  bool bHasPublicKey = false;
  std::uint8_t publicKeyIndex = kNoKeyIndex;
  std::uint8_t bIsDefault = 0;          // 0 as well when the certificate has no such attribute
};

struct KeyInfo {
  std::int32_t nIndex = -1;
  std::vector<std::uint8_t> id;
  bool idTooLong = false;
  std::uint8_t keyIndex = kNoKeyIndex;
  // The counterpart's key-pair index: 0 none reported, kNoKeyIndex not on the token once.
  std::uint8_t pairIndex = kNoKeyIndex;
  bool bAssociated = false;
};

class CertificateList {
 public:
  void Clear();
  // Private keys, public keys, then certificates with their pairing. The first failing
  // CK_RV ends the load; the lists then hold what was read before it.
  CK_RV Load(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session);

  const std::vector<CertificateInfo> &Certificates() const { return m_certificates; }
  const std::vector<KeyInfo> &PublicKeys() const { return m_publicKeys; }
  const std::vector<KeyInfo> &PrivateKeys() const { return m_privateKeys; }
  const std::vector<CK_OBJECT_HANDLE> &CertificateHandles() const { return m_hCertificates; }
  const std::vector<CK_OBJECT_HANDLE> &PublicKeyHandles() const { return m_hPublicKeys; }
  const std::vector<CK_OBJECT_HANDLE> &PrivateKeyHandles() const { return m_hPrivateKeys; }

  // Pairs certificate with the free keys of the two lists (exposed for the pairing rules).
  static void PairCertificate(CertificateInfo &certificate, std::vector<KeyInfo> &privateKeys,
                              std::vector<KeyInfo> &publicKeys);

 private:
  CK_RV LoadKeys(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_OBJECT_CLASS keyClass,
                 std::vector<CK_OBJECT_HANDLE> &handles, std::vector<KeyInfo> &keys);
  CK_RV LoadCertificates(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session);

  std::vector<CK_OBJECT_HANDLE> m_hCertificates;
  std::vector<CertificateInfo> m_certificates;
  std::vector<CK_OBJECT_HANDLE> m_hPublicKeys;
  std::vector<KeyInfo> m_publicKeys;
  std::vector<CK_OBJECT_HANDLE> m_hPrivateKeys;
  std::vector<KeyInfo> m_privateKeys;
};
