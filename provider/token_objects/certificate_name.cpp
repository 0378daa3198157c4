/*
 * Picks one readable name for a certificate. SimpleDisplayName tries the subject's common name,
 * organizational unit, organization and e-mail address in that order, and turns to the alternative
 * names only when all four give nothing. The helpers return an empty string for missing or
 * unconvertible data, and that is what moves the search on. The result is UTF-8 from the subject,
 * or the raw bytes of the alternative address, and may be empty.
 */
#include "token_objects/certificate_name.h"

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace velstor {

namespace {

std::string EntryText(const X509_NAME *name, int nid) {
  // Searching from -1 finds the first entry of this kind; later ones, such as a second common
  // name, are not looked at.
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return {};
  const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, index);
  unsigned char *utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
  // A negative length means the conversion failed and there is nothing to free; 0 is a valid empty
  // text.
  if (length < 0) return {};
  std::string text(reinterpret_cast<const char *>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return text;
}

// An e-mail address of the subject's alternative names.
std::string AlternativeEmail(const X509 *certificate) {
  using Names = std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)>;
  // Null when the extension is absent or cannot be decoded, and also when it occurs more than
  // once.
  Names names(static_cast<GENERAL_NAMES *>(
                  X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)),
              &GENERAL_NAMES_free);
  if (!names) return {};
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(names.get(), i);
    if (name->type != GEN_EMAIL) continue;
    const ASN1_IA5STRING *address = name->d.rfc822Name;
    // Built from pointer and length, since an ASN.1 string need not be terminated. The first
    // e-mail entry ends the search.
    return std::string(reinterpret_cast<const char *>(ASN1_STRING_get0_data(address)),
                       static_cast<std::size_t>(ASN1_STRING_length(address)));
  }
  return {};
}

}  // namespace

std::string SimpleDisplayName(const X509 *certificate) {
  const X509_NAME *subject = X509_get_subject_name(certificate);
  if (subject)
    for (const int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName,
                          NID_pkcs9_emailAddress})
      if (std::string text = EntryText(subject, nid); !text.empty()) return text;
  return AlternativeEmail(certificate);
}

}  // namespace velstor
