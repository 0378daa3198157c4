#include "app/managers/certificate_import.h"

#include "app/managers/certificate_reader.h"
#include "token/messages.h"
#include "token/random_pin.h"
#include "token/test_log.h"
#include "token/veld_cryptoki.h"

#include "vendor/veld_pkcs11.h"
#include <wx/intl.h>

#include <algorithm>

void ObjectTemplate::AddBytes(CK_ATTRIBUTE_TYPE type, const ByteVector &bytes)
{
  // The module only reads a creation template.
  m_attributes.push_back({type, const_cast<unsigned char *>(bytes.data()),
                          static_cast<CK_ULONG>(bytes.size())});
}

void ObjectTemplate::AddText(CK_ATTRIBUTE_TYPE type, const std::string &text)
{
  m_attributes.push_back({type, const_cast<char *>(text.data()), static_cast<CK_ULONG>(text.size())});
}

void ObjectTemplate::AddTrue(CK_ATTRIBUTE_TYPE type)
{
  m_attributes.push_back({type, &m_true, sizeof m_true});
}

void ObjectTemplate::AddUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value)
{
  m_ulongs.push_back(std::make_unique<CK_ULONG>(value));
  m_attributes.push_back({type, m_ulongs.back().get(), sizeof(CK_ULONG)});
}

std::unique_ptr<ObjectTemplate> MakePublicKeyTemplate(const X509Info &record)
{
  auto key = std::make_unique<ObjectTemplate>();
  key->AddUlong(CKA_CLASS, CKO_PUBLIC_KEY);
  key->AddBytes(CKA_ID, record.id);
  key->AddTrue(CKA_ENCRYPT);
  key->AddTrue(CKA_VERIFY);
  key->AddTrue(CKA_WRAP);
  key->AddTrue(CKA_PRIVATE);
  key->AddTrue(CKA_VERIFY_RECOVER);
  key->AddBytes(CKA_PUBLIC_EXPONENT, record.publicExponent);
  key->AddBytes(CKA_MODULUS, record.modulus);
  key->AddUlong(CKA_MODULUS_BITS, record.modulusBits);
  key->AddText(CKA_LABEL, record.label);
  key->AddTrue(CKA_TOKEN);
  return key;
}

std::unique_ptr<ObjectTemplate> MakeCertificateTemplate(const X509Info &record)
{
  auto certificate = std::make_unique<ObjectTemplate>();
  certificate->AddUlong(CKA_CLASS, CKO_CERTIFICATE);
  certificate->AddBytes(CKA_ID, record.id);
  certificate->AddBytes(CKA_VALUE, record.value);
  certificate->AddBytes(CKA_ISSUER, record.issuer);
  certificate->AddBytes(CKA_SERIAL_NUMBER, record.serialNumber);
  certificate->AddText(CKA_LABEL, record.label);
  certificate->AddBytes(CKA_SUBJECT, record.subject);
  certificate->AddTrue(CKA_TOKEN);
  return certificate;
}

namespace {

CK_RV StoreCertificate(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, const X509Info &record)
{
  auto keyTemplate = MakePublicKeyTemplate(record);
  CK_OBJECT_HANDLE key = CK_INVALID_HANDLE;
  CK_RV rv = cryptoki.CreateCryptoObject(session, keyTemplate->Attributes(), keyTemplate->Count(), &key);
  if (rv != CKR_OK) return rv;
  auto certificateTemplate = MakeCertificateTemplate(record);
  CK_OBJECT_HANDLE certificate = CK_INVALID_HANDLE;
  rv = cryptoki.CreateCryptoObject(session, certificateTemplate->Attributes(),
                                   certificateTemplate->Count(), &certificate);
  if (rv != CKR_OK) {
    // A key without its certificate would be listed as a stray key nobody imported.
    const CK_RV undone = cryptoki.DestroyObject(session, key);
    theTestLog.LogValue("CertificateImportThread - public key removed again",
                       static_cast<std::uint32_t>(undone), true, true);
  }
  return rv;
}

}  // namespace

CK_RV StoreCertificates(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                        const std::vector<X509Info> &records)
{
  for (const X509Info &record : records) {
    const CK_RV rv = StoreCertificate(cryptoki, session, record);
    if (rv != CKR_OK) return rv;
  }
  return CKR_OK;
}

CK_RV ImportCerOrP7Certificate(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                               const wxString &path, bool isCer)
{
  theTestLog.Log(isCer ? "CertificateImportThread - Import CER Certificate"
                       : "CertificateImportThread - Import P7B or P7C Certificate",
                 true);
  const CertificateReadResult read =
      ReadCertificateFile(path, isCer ? CertificateFileKind::Der : CertificateFileKind::Pkcs7);
  if (read.rv != CKR_OK) return read.rv;
  return StoreCertificates(cryptoki, session, read.records);
}

CK_RV ImportPfxCertificate(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                           const wxString &path, const wxString &password)
{
  theTestLog.Log("CertificateImportThread - Import PFX or P12 Certificate", true);
  wxString passwordBytes = PasswordForModule(password);
  const CK_RV rv = cryptoki.LoadCertificate(session, path, passwordBytes);
  WipeString(passwordBytes);
  return rv;
}

wxString PasswordForModule(const wxString &password)
{
  // The module reads a PKCS#12 file's password as UTF-8, as the tools that make such files
  // here encode it; the wrapper sends one byte per character, so each UTF-8 byte becomes one.
  wxScopedCharBuffer utf8 = password.utf8_str();
  wxString bytes(utf8.data(), wxConvISO8859_1, utf8.length());
  std::fill_n(utf8.data(), utf8.length(), '\0');
  return bytes;
}

CK_RV ImportCertificateFile(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, int format,
                            const wxString &path, const wxString &password)
{
  switch (format) {
    case kFormatPfx:
    case kFormatP12:
      return ImportPfxCertificate(cryptoki, session, path, password);
    case kFormatCer:
      return ImportCerOrP7Certificate(cryptoki, session, path, true);
    case kFormatP7b:
    case kFormatP7c:
      return ImportCerOrP7Certificate(cryptoki, session, path, false);
    default:
      return CKR_ARGUMENTS_BAD;
  }
}

wxString ImportFailureText(CK_RV rv)
{
  const wxString failure = _("Failed to import the certificate.");
  const bool certificateText = rv == CKR_DATA_INVALID || rv == CKR_PIN_INCORRECT ||
                               rv == CKR_DEVICE_MEMORY ||
                               (rv >= CKR_TRV_CERT_NOT_FOUND && rv <= CKR_TRV_CANNOT_OPEN_FILE);
  return certificateText ? GetCertificateErrorMessage(rv, failure) : GetCryptokiErrorMessage(rv, failure);
}
