// The rows of the certificate manager's tree for one load: a row per certificate (its text
// "subject [issuer]", " - Default" for the marked one, its paired keys below it), then a row
// per key that no certificate took, private and public alternating by list position.
#pragma once

#include <cstddef>
#include <vector>

#include <wx/string.h>

#include "app/managers/certificate_list.h"

enum CertificateImage : int { kImageCertificate = 0, kImageKey = 1 };

// What a top-level row stands for: the kind of object and its position in that kind's list.
// Actions find their object by this, never by the row's text.
struct CertificateRowRef {
  enum class Kind { Certificate, PrivateKey, PublicKey };
  Kind kind = Kind::Certificate;
  std::size_t position = 0;
};

struct CertificateRow {
  wxString text;
  int image = kImageCertificate;
  CertificateRowRef ref;
  std::vector<wxString> children;   // key rows under a certificate
};

std::vector<CertificateRow> BuildCertificateRows(const CertificateList &list);
