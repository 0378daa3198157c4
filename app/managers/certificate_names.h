// Texts the certificate manager makes of token data: the display name of a DER-encoded
// X.509 name, the hexadecimal text of a key ID, and a file name made safe.
#pragma once

#include <cstddef>
#include <cstdint>

#include <wx/string.h>

// The first commonName, else organizationName, else emailAddress, as UTF-8; the translated
// "Error" when the bytes are no X.509 name or it has none of the three.
wxString GetSubjectDisplayName(const std::uint8_t *der, std::size_t length);
// "%02X" of the bytes up to the last non-zero one; the first byte always ("00").
wxString FormatKeyId(const std::uint8_t *id, std::size_t length);
// Replaces " / : * \ < > ? | by blanks and appends the extension ("cer" or ".cer").
wxString MakeSafeFileName(wxString name, const wxString &extension);
