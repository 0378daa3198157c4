// The rows of the certificate manager's tree for one load: a row per certificate (its text
// "subject [issuer]", " - Default" for the marked one, its paired keys below it), then a row
// per key that no certificate took, private and public alternating by list position.
#pragma once

#include <vector>

#include <wx/string.h>

#include "managers/certificate_list.h"

enum CertificateImage : int { kImageCertificate = 0, kImageKey = 1 };

struct CertificateRow {
  wxString text;
  int image = kImageCertificate;
  std::vector<wxString> children;   // key rows under a certificate
};

std::vector<CertificateRow> BuildCertificateRows(const CertificateList &list);
