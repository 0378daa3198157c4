#include "app/managers/certificate_rows.h"

#include <algorithm>

#include <wx/intl.h>

#include "app/managers/certificate_names.h"

namespace {

wxString KeyTag(const KeyInfo &key) {
  if (!key.id.empty()) return wxString::Format("[%s]", FormatKeyId(key.id.data(), key.id.size()));
  return wxString::Format("(%02X)", key.keyIndex);
}

}  // namespace

std::vector<CertificateRow> BuildCertificateRows(const CertificateList &list) {
  std::vector<CertificateRow> rows;
  using Kind = CertificateRowRef::Kind;
  for (const CertificateInfo &certificate : list.Certificates()) {
    CertificateRow row;
    row.ref = {Kind::Certificate, rows.size()};
    row.text = wxString::Format("%s [%s]", certificate.strSubject, certificate.strIssuer);
    if (certificate.bIsDefault == 1) row.text += _(" - Default");
    if (certificate.bHasPublicKey) row.children.push_back(_("Public Key"));
    if (certificate.bHasPrivateKey) row.children.push_back(_("Private Key"));
    rows.push_back(row);
  }
  const auto &privateKeys = list.PrivateKeys();
  const auto &publicKeys = list.PublicKeys();
  for (std::size_t j = 0; j < std::max(privateKeys.size(), publicKeys.size()); ++j) {
    if (j < privateKeys.size() && !privateKeys[j].bAssociated) {
      rows.push_back({wxString::Format("%s %s", _("Private Key"), KeyTag(privateKeys[j])), kImageKey,
                      {Kind::PrivateKey, j}, {}});
    }
    if (j < publicKeys.size() && !publicKeys[j].bAssociated) {
      rows.push_back({wxString::Format("%s %s", _("Public Key"), KeyTag(publicKeys[j])), kImageKey,
                      {Kind::PublicKey, j}, {}});
    }
  }
  return rows;
}
