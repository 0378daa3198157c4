#include "app/managers/certificate_list.h"

#include <algorithm>

#include "vendor/veld_pkcs11.h"

#include "app/managers/certificate_names.h"
#include "token/veld_cryptoki.h"

namespace {

// One variable-length attribute read with a cap: values longer than the cap are not read.
struct BoundedValue {
  CK_ATTRIBUTE_TYPE type;
  std::size_t cap;
  std::vector<std::uint8_t> *value;
  bool *tooLong;   // may be null: then an over-long value is simply left empty
};

CK_RV ReadBounded(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                  const std::vector<BoundedValue> &values) {
  std::vector<CK_ATTRIBUTE> lengths;
  for (const BoundedValue &value : values) lengths.push_back({value.type, nullptr, 0});
  CK_RV rv = cryptoki.GetAttributeValue(session, object, lengths.data(),
                                        static_cast<CK_ULONG>(lengths.size()));
  if (rv != CKR_OK) return rv;
  std::vector<CK_ATTRIBUTE> reads = lengths;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const CK_ULONG length = lengths[i].ulValueLen;
    values[i].value->clear();
    const bool tooLong = length == CK_UNAVAILABLE_INFORMATION || length > values[i].cap;
    if (values[i].tooLong) *values[i].tooLong = tooLong;
    if (tooLong) {
      reads[i].pValue = nullptr;   // its length only, once more
      continue;
    }
    values[i].value->assign(length, 0);
    reads[i].pValue = values[i].value->data();
    reads[i].ulValueLen = length;
  }
  rv = cryptoki.GetAttributeValue(session, object, reads.data(), static_cast<CK_ULONG>(reads.size()));
  if (rv != CKR_OK) return rv;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (reads[i].pValue && reads[i].ulValueLen <= values[i].value->size()) {
      values[i].value->resize(reads[i].ulValueLen);
    }
  }
  return CKR_OK;
}

// A one-byte vendor attribute; `missingOk` makes an object without it read as 0.
CK_RV ReadByte(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
               CK_ATTRIBUTE_TYPE type, std::uint8_t &byte, bool missingOk) {
  CK_BYTE value = 0;
  CK_ATTRIBUTE attribute{type, &value, sizeof value};
  const CK_RV rv = cryptoki.GetAttributeValue(session, object, &attribute, 1);
  if (rv == CKR_ATTRIBUTE_TYPE_INVALID && missingOk) {
    byte = 0;
    return CKR_OK;
  }
  if (rv == CKR_OK) byte = value;
  return rv;
}

bool SameId(const std::vector<std::uint8_t> &a, bool aTooLong, const KeyInfo &key) {
  return !aTooLong && !key.idTooLong && a == key.id;
}

KeyInfo *FreeKeyWithId(std::vector<KeyInfo> &keys, const CertificateInfo &certificate) {
  for (KeyInfo &key : keys) {
    if (!key.bAssociated && SameId(certificate.id, certificate.idTooLong, key)) return &key;
  }
  return nullptr;
}

KeyInfo *FreeKeyWithIndex(std::vector<KeyInfo> &keys, std::uint8_t keyIndex) {
  if (keyIndex == 0 || keyIndex == kNoKeyIndex) return nullptr;   // no partner
  for (KeyInfo &key : keys) {
    if (!key.bAssociated && key.keyIndex == keyIndex) return &key;
  }
  return nullptr;
}

void Take(KeyInfo &key, bool &has, std::uint8_t &index) {
  has = true;
  index = key.keyIndex;
  key.bAssociated = true;
}

}  // namespace

void CertificateList::Clear() {
  m_hCertificates.clear();
  m_certificates.clear();
  m_hPublicKeys.clear();
  m_publicKeys.clear();
  m_hPrivateKeys.clear();
  m_privateKeys.clear();
}

CK_RV CertificateList::Load(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session) {
  Clear();
  CK_RV rv = LoadKeys(cryptoki, session, CKO_PRIVATE_KEY, m_hPrivateKeys, m_privateKeys);
  if (rv == CKR_OK) rv = LoadKeys(cryptoki, session, CKO_PUBLIC_KEY, m_hPublicKeys, m_publicKeys);
  if (rv == CKR_OK) rv = LoadCertificates(cryptoki, session);
  return rv;
}

CK_RV CertificateList::LoadKeys(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                                CK_OBJECT_CLASS keyClass, std::vector<CK_OBJECT_HANDLE> &handles,
                                std::vector<KeyInfo> &keys) {
  CK_OBJECT_CLASS searchClass = keyClass;
  CK_ATTRIBUTE match{CKA_CLASS, &searchClass, sizeof searchClass};
  CK_RV rv = FindListedObjects(cryptoki, session, &match, 1, handles);
  if (rv != CKR_OK) return rv;
  const bool isPrivate = keyClass == CKO_PRIVATE_KEY;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    KeyInfo key;
    rv = ReadBounded(cryptoki, session, handles[i], {{CKA_ID, kMaxIdBytes, &key.id, &key.idTooLong}});
    if (rv == CKR_OK) rv = ReadByte(cryptoki, session, handles[i], CKA_TRV_KEY_INDEX, key.keyIndex, false);
    if (rv != CKR_OK) return rv;
    CK_BYTE partner = 0;
    rv = cryptoki.GetKeyPairIndex(session, isPrivate ? CK_TRV_FIND_PUBLIC_OF_PRIVATE
                                                     : CK_TRV_FIND_PRIVATE_OF_PUBLIC,
                                  key.keyIndex, &partner);
    if (rv != CKR_OK) return rv;
    key.pairIndex = partner;
    if (partner != 0) {
      // The counterpart must be on the token exactly once.
      CK_OBJECT_CLASS otherClass = isPrivate ? CKO_PUBLIC_KEY : CKO_PRIVATE_KEY;
      CK_BYTE index = partner;
      CK_ATTRIBUTE confirm[] = {{CKA_CLASS, &otherClass, sizeof otherClass},
                                {CKA_TRV_KEY_INDEX, &index, sizeof index}};
      CK_ULONG count = 0;
      rv = cryptoki.FindObjects(session, confirm, 2, nullptr, 2, &count);
      if (rv != CKR_OK) {
        key.pairIndex = kNoKeyIndex;
        return rv;
      }
      if (count != 1) key.pairIndex = kNoKeyIndex;
    }
    key.nIndex = static_cast<std::int32_t>(i);
    keys.push_back(std::move(key));
  }
  return CKR_OK;
}

CK_RV CertificateList::LoadCertificates(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session) {
  CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
  CK_BBOOL onToken = CK_TRUE;
  CK_ATTRIBUTE match[] = {{CKA_CLASS, &certificateClass, sizeof certificateClass},
                          {CKA_TOKEN, &onToken, sizeof onToken}};
  CK_RV rv = FindListedObjects(cryptoki, session, match, 2, m_hCertificates);
  if (rv != CKR_OK) return rv;
  for (std::size_t i = 0; i < m_hCertificates.size(); ++i) {
    CertificateInfo certificate;
    bool subjectTooLong = false;
    bool issuerTooLong = false;
    rv = ReadBounded(cryptoki, session, m_hCertificates[i],
                     {{CKA_ID, kMaxIdBytes, &certificate.id, &certificate.idTooLong},
                      {CKA_SUBJECT, kMaxNameBytes, &certificate.subject, &subjectTooLong},
                      {CKA_ISSUER, kMaxNameBytes, &certificate.issuer, &issuerTooLong}});
    // Software other than the vendor's may leave the mark out: not the default then.
    if (rv == CKR_OK) {
      rv = ReadByte(cryptoki, session, m_hCertificates[i], CKA_TRV_DEFAULT_CERTIFICATE,
                    certificate.bIsDefault, true);
    }
    if (rv != CKR_OK) return rv;
    certificate.strSubject = GetSubjectDisplayName(certificate.subject.data(), certificate.subject.size());
    certificate.strIssuer = GetSubjectDisplayName(certificate.issuer.data(), certificate.issuer.size());
    certificate.nIndex = static_cast<std::int32_t>(i);
    PairCertificate(certificate, m_privateKeys, m_publicKeys);
    m_certificates.push_back(std::move(certificate));
  }
  return CKR_OK;
}

void CertificateList::PairCertificate(CertificateInfo &certificate,
                                      std::vector<KeyInfo> &privateKeys,
                                      std::vector<KeyInfo> &publicKeys) {
  certificate.bHasPrivateKey = certificate.bHasPublicKey = false;
  KeyInfo *privateKey = FreeKeyWithId(privateKeys, certificate);
  if (privateKey) Take(*privateKey, certificate.bHasPrivateKey, certificate.privateKeyIndex);
  KeyInfo *publicKey = FreeKeyWithId(publicKeys, certificate);
  if (publicKey) Take(*publicKey, certificate.bHasPublicKey, certificate.publicKeyIndex);
  if (privateKey && !publicKey) {
    if (KeyInfo *partner = FreeKeyWithIndex(publicKeys, privateKey->pairIndex)) {
      Take(*partner, certificate.bHasPublicKey, certificate.publicKeyIndex);
    }
  } else if (publicKey && !privateKey) {
    if (KeyInfo *partner = FreeKeyWithIndex(privateKeys, publicKey->pairIndex)) {
      Take(*partner, certificate.bHasPrivateKey, certificate.privateKeyIndex);
    }
  }
}
