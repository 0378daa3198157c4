// The import of certificate files onto the logged-in token. PFX and P12 files go whole to the
// module, which stores certificate and keys all or nothing; CER, P7B and P7C files are read
// here, and each certificate becomes a public key object and a certificate object that share
// one random CKA_ID.
#pragma once

#include "app/managers/x509_info.h"

#include <wx/string.h>

#include <memory>
#include <vector>

class VELDACryptoki;

// A creation template whose attribute values point into the template itself and into the
// record it was made from; both must outlive every use of Attributes().
class ObjectTemplate {
public:
  ObjectTemplate() = default;
  ObjectTemplate(const ObjectTemplate &) = delete;
  ObjectTemplate &operator=(const ObjectTemplate &) = delete;

  CK_ATTRIBUTE_PTR Attributes() { return m_attributes.data(); }
  CK_ULONG Count() const { return static_cast<CK_ULONG>(m_attributes.size()); }
  const std::vector<CK_ATTRIBUTE> &List() const { return m_attributes; }

  void AddBytes(CK_ATTRIBUTE_TYPE type, const ByteVector &bytes);
  void AddText(CK_ATTRIBUTE_TYPE type, const std::string &text);
  void AddTrue(CK_ATTRIBUTE_TYPE type);
  void AddUlong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);

private:
  std::vector<CK_ATTRIBUTE> m_attributes;
  // Stable storage for the scalar values (a vector would move them on growth).
  std::vector<std::unique_ptr<CK_ULONG>> m_ulongs;
  CK_BBOOL m_true = CK_TRUE;
};

// CKO_PUBLIC_KEY: class, ID, encrypt, verify, wrap, private, verify-recover, exponent,
// modulus, modulus bits, label, token.
std::unique_ptr<ObjectTemplate> MakePublicKeyTemplate(const X509Info &record);
// CKO_CERTIFICATE: class, ID, value, issuer, serial number, label, subject, token.
std::unique_ptr<ObjectTemplate> MakeCertificateTemplate(const X509Info &record);

// The records in order, each as its public key and then its certificate. The first failure
// ends the import with its code: pairs stored before it stay, and a public key made for a
// certificate that could not be made is destroyed again.
CK_RV StoreCertificates(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                        const std::vector<X509Info> &records);

// The open-file dialog's filter; the index of the entry chosen is the file's format (the
// extension of the file itself is never looked at).
inline constexpr const char *kImportFileFilter =
    "PFX Files (*.pfx)|*.pfx|P12 Files (*.p12)|*.p12|Certificate Files (*.cer)|*.cer|"
    "P7B Files (*.p7b)|*.p7b|P7C Files (*.p7c)|*.p7c";
enum ImportFormat : int { kFormatPfx = 0, kFormatP12, kFormatCer, kFormatP7b, kFormatP7c };

inline bool IsPasswordFormat(int format) { return format == kFormatPfx || format == kFormatP12; }

// The import of one chosen file by its format; CKR_ARGUMENTS_BAD for an unknown format.
CK_RV ImportCertificateFile(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, int format,
                            const wxString &path, const wxString &password);
// The text shown for a failed import: the certificate texts for the codes they word (wrong
// password, token full, the module's own import codes), the general texts for the others.
wxString ImportFailureText(CK_RV rv);

// Formats 2 to 4 of the open-file dialog: a CER file when isCer, else a P7B or P7C file.
CK_RV ImportCerOrP7Certificate(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                               const wxString &path, bool isCer);
// Formats 0 and 1: the file's path, unchanged, and its password (as PasswordForModule makes
// it) to C_TRV_LoadCert.
CK_RV ImportPfxCertificate(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                           const wxString &path, const wxString &password);
// The password as the wrapper must be given it so that the module receives its UTF-8 bytes:
// one character per byte.
wxString PasswordForModule(const wxString &password);
