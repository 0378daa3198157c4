// Reads the certificates of a CER file (one DER X.509 certificate) or of a P7B/P7C file
// (DER PKCS#7) into import records. Only certificates with an RSA key can be imported; a
// file with any other key is refused as a whole, so nothing of it reaches the token.
#pragma once

#include "app/managers/x509_info.h"

#include <wx/string.h>

#include <cstddef>
#include <vector>

enum class CertificateFileKind { Pkcs7, Der };

struct CertificateReadResult {
  // CKR_OK with at least one record; CKR_TRV_CERT_FILE_ATTRIBUTES when the bytes hold no
  // usable certificate; CKR_TRV_CANNOT_OPEN_FILE when the file cannot be opened;
  // CKR_FUNCTION_FAILED when no random ID could be drawn.
  CK_RV rv = CKR_OK;
  std::vector<X509Info> records;
};

CertificateReadResult ReadCertificateBytes(const unsigned char *bytes, std::size_t length,
                                           CertificateFileKind kind);
// The path is used as it is (this platform's file names are UTF-8).
CertificateReadResult ReadCertificateFile(const wxString &path, CertificateFileKind kind);
