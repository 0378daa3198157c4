/*
 * Turns DER names and raw key IDs into display text, and subject text into file names. The
 * functions share no state and do not call one another. A name that cannot be read yields an error
 * text, not an exception.
 */
#include "app/managers/certificate_names.h"

#include <memory>

#include <wx/intl.h>

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

namespace {

struct NameDeleter {
  void operator()(X509_NAME *name) const { X509_NAME_free(name); }
};

}  // namespace

wxString GetSubjectDisplayName(const std::uint8_t *der, std::size_t length) {
  const wxString error = _("Error");
  // The upper bound keeps the cast to long below from overflowing where long has 32 bits.
  if (!der || length == 0 || length > 0x7FFFFFFF) return error;
  const unsigned char *cursor = der;
  std::unique_ptr<X509_NAME, NameDeleter> name(
      d2i_X509_NAME(nullptr, &cursor, static_cast<long>(length)));
  if (!name) return error;
  int position = -1;
  for (int nid : {NID_commonName, NID_organizationName, NID_pkcs9_emailAddress}) {
    position = X509_NAME_get_index_by_NID(name.get(), nid, -1);
    if (position >= 0) break;
  }
  if (position < 0) return error;
  X509_NAME_ENTRY *entry = X509_NAME_get_entry(name.get(), position);
  unsigned char *utf8 = nullptr;
  const int size = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  if (size <= 0) {
    // An empty string may still have been allocated; freeing null is harmless.
    OPENSSL_free(utf8);
    return error;
  }
  const wxString text = wxString::FromUTF8(reinterpret_cast<const char *>(utf8),
                                           static_cast<std::size_t>(size));
  OPENSSL_free(utf8);
  return text;
}

wxString FormatKeyId(const std::uint8_t *id, std::size_t length) {
  if (!id || length == 0) return wxEmptyString;
  std::size_t last = 0;
  // Bytes 01 00 A0 00 give last = 2 and "0100A0". IDs differing only in trailing zeros therefore
  // share one text.
  for (std::size_t i = 0; i < length; ++i) {
    if (id[i] != 0) last = i;
  }
  wxString text;
  for (std::size_t i = 0; i <= last; ++i) text += wxString::Format("%02X", id[i]);
  return text;
}

wxString MakeSafeFileName(wxString name, const wxString &extension) {
  for (const wxString unsafe : {"\"", "/", ":", "*", "\\", "<", ">", "?", "|"}) {
    name.Replace(unsafe, " ");
  }
  // "cer" gets its dot here, while ".cer" is appended unchanged.
  if (!extension.Contains(".")) name += ".";
  return name + extension;
}
