#include "token_objects/certificate.h"

#include "token_objects/certificate_name.h"

#include "object_search.h"

#include "platform/byte_text.h"
#include "platform/openssl_context.h"
#include "platform/wide_text.h"

#include <openssl/x509.h>

#include <memory>

namespace velstor {

namespace {

// Upper bound handed to ReadAttribute for the pair's CKA_ID.
constexpr CK_ULONG kMaxPairIdBytes = 1024;

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

// DER bytes of an OpenSSL object through its i2d function; empty on failure.
template <class T>
ByteBuffer Der(const T *object, int (*encode)(const T *, unsigned char **)) {
  // With a null pointer the i2d function allocates the output itself, hence the OPENSSL_free once
  // the bytes are copied.
  unsigned char *bytes = nullptr;
  const int length = encode(object, &bytes);
  if (length <= 0) return {};
  ByteBuffer der(bytes, bytes + length);
  OPENSSL_free(bytes);
  return der;
}

// The label bytes of a display name: one byte per character with its terminator; a
// character without a byte becomes '?'.
ByteBuffer LabelBytes(std::u16string name) {
  // Works on UTF-16 units: U+00E9 is kept, U+20AC becomes '?', and a character outside the basic
  // plane becomes two of them. If the conversion still fails, the label is the terminator alone.
  for (char16_t &c : name)
    if (c > 0xFF) c = u'?';
  const std::string bytes = platform::WideTextToBytes(name).value_or(std::string());
  ByteBuffer label(bytes.begin(), bytes.end());
  label.push_back(0);
  return label;
}

}  // namespace

Certificate::~Certificate() {
  for (ByteBuffer *field : {&value_, &serial_, &issuer_, &subject_, &pairId_, &labelBytes_})
    WipeBuffer(*field);
}

// Handle 0 means the object is not known, so passing 0 also withdraws an earlier handle.
void Certificate::SetPublicKeyHandle(CK_OBJECT_HANDLE handle) {
  publicKeyObject_ = handle;
  hasPublicObject_ = handle != 0;
}

void Certificate::SetPrivateKeyHandle(CK_OBJECT_HANDLE handle) {
  privateKeyObject_ = handle;
  hasPrivateObject_ = handle != 0;
}

bool Certificate::ReadPairId() {
  // Without a private object this falls back to the public handle, which is itself 0 when neither
  // is known.
  const CK_OBJECT_HANDLE source = hasPrivateObject_ ? privateKeyObject_ : publicKeyObject_;
  if (source == 0) return false;
  CK_RV rv = CKR_OK;
  std::optional<Bytes> id = ReadAttribute(Functions(), session_, source, CKA_ID, kMaxPairIdBytes, rv);
  if (!id) return false;
  pairId_.assign(id->begin(), id->end());
  return true;
}

SECURITY_STATUS Certificate::Create(const unsigned char *der, std::size_t length) {
  if (!cryptoki_ || session_ == 0) return NTE_INVALID_PARAMETER;
  if (!der || length == 0 || length > static_cast<std::size_t>(INT32_MAX)) return NTE_FAIL;
  const unsigned char *cursor = der;
  X509Ptr certificate(platform::ReadX509(&cursor, length), &X509_free);
  // One certificate and nothing behind it.
  if (!certificate || cursor != der + length) return NTE_FAIL;

  class_ = CKO_CERTIFICATE;
  token_ = CK_TRUE;
  private_ = CK_FALSE;
  modifiable_ = CK_TRUE;
  extractable_ = CK_TRUE;
  displayName_ = platform::Utf8ToUtf16(SimpleDisplayName(certificate.get()));
  labelBytes_ = LabelBytes(displayName_);
  label_.assign(labelBytes_.begin(), labelBytes_.end() - 1);
  if (!ReadPairId()) return NTE_INTERNAL_ERROR;
  value_.assign(der, der + length);
  // The names and the serial number in their DER forms, as the standard has them.
  issuer_ = Der<X509_NAME>(X509_get_issuer_name(certificate.get()), &i2d_X509_NAME);
  subject_ = Der<X509_NAME>(X509_get_subject_name(certificate.get()), &i2d_X509_NAME);
  serial_ = Der<ASN1_INTEGER>(X509_get0_serialNumber(certificate.get()), &i2d_ASN1_INTEGER);
  if (issuer_.empty() || subject_.empty() || serial_.empty()) return NTE_FAIL;

  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_ATTRIBUTE attributes[] = {
      {CKA_CLASS, &class_, sizeof class_},
      {CKA_CERTIFICATE_TYPE, &type, sizeof type},
      {CKA_TOKEN, &token_, sizeof token_},
      {CKA_LABEL, labelBytes_.data(), labelBytes_.size()},
      {CKA_VALUE, value_.data(), value_.size()},
      {CKA_PRIVATE, &private_, sizeof private_},
      {CKA_MODIFIABLE, &modifiable_, sizeof modifiable_},
      {CKA_ID, pairId_.data(), pairId_.size()},
      {CKA_ISSUER, issuer_.data(), issuer_.size()},
      {CKA_SERIAL_NUMBER, serial_.data(), serial_.size()},
      {CKA_SUBJECT, subject_.data(), subject_.size()},
  };
  CK_OBJECT_HANDLE created = 0;
  if (Functions().C_CreateObject(session_, attributes, std::size(attributes), &created) != CKR_OK)
    return NTE_FAIL;
  handle_ = created;
  return ERROR_SUCCESS;
}

SECURITY_STATUS Certificate::Exists() {
  if (!cryptoki_ || session_ == 0 || publicKeyObject_ == 0 || privateKeyObject_ == 0)
    return NTE_INVALID_PARAMETER;
  // Never a search with an ID that was not read.
  if (!ReadPairId()) return NTE_INTERNAL_ERROR;
  TokenClassTemplate match(CKO_CERTIFICATE);
  match.Add(CKA_ID, pairId_.data(), pairId_.size());
  CK_OBJECT_HANDLE found = 0;
  if (FindOneObject(Functions(), session_, match.Data(), match.Count(), found) != CKR_OK)
    return NTE_INTERNAL_ERROR;
  // Neither answer is ERROR_SUCCESS: callers must tell these two results from the real failures.
  return found != 0 ? NTE_EXISTS : NTE_NOT_FOUND;
}

}  // namespace velstor
