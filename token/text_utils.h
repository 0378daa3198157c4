// Free functions without state that turn the fixed-width fields of PKCS#11 records into
// display texts, name flag bits, format numbers and bytes, and check new PINs and labels.
// A "character" is one element of a wxString. No text made here is translated.
#pragma once

#include <cstddef>
#include <cstdint>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

// Result of ValidateNewPin and ValidatePinChange; the dialogs turn it into their texts.
enum PinCheckResult : std::int32_t {
  PIN_CHECK_ACCEPTED = 0,
  PIN_CHECK_CURRENT_EMPTY = 1,
  PIN_CHECK_NEW_EMPTY = 2,
  PIN_CHECK_SAME_AS_CURRENT = 3,
  PIN_CHECK_CONFIRMATION_EMPTY = 4,
  PIN_CHECK_CONFIRMATION_DIFFERS = 5,
  PIN_CHECK_INVALID_CHARACTER = 6,   // outside 0x21 to 0x7F
  PIN_CHECK_TOO_SHORT = 7,
};

// Result of ValidateLabel.
enum LabelCheckResult : std::int32_t {
  LABEL_CHECK_ACCEPTED = 0,
  LABEL_CHECK_EMPTY = 1,
  LABEL_CHECK_ONE_BLANK_AT_ENDS = 2,    // exactly one white-space character at the two ends
  LABEL_CHECK_BLANKS_AT_ENDS = 3,       // two or more
  LABEL_CHECK_INVALID_CHARACTER = 4,    // outside 0x20 to 0xFF
  LABEL_CHECK_SAME_AS_CURRENT = 5,
};

// Character sets of IsValidCharString; any other mode behaves like CHAR_MODE_LABEL.
enum CharMode : std::int32_t {
  CHAR_MODE_PIN = 1,     // 0x21 to 0x7F
  CHAR_MODE_LABEL = 2,   // 0x20 to 0xFF
};

// Longest text PaddedAsciiToString takes from its field.
constexpr std::size_t kPaddedAsciiFieldSize = 32;

// Decodes a blank-padded UTF-8 field of `length` bytes; invalid UTF-8 gives the empty text.
wxString PaddedUtf8ToString(const CK_UTF8CHAR *field, std::size_t length);
// Reads up to the first NUL byte, never more than kPaddedAsciiFieldSize bytes.
wxString PaddedAsciiToString(const CK_UTF8CHAR *field);
// The same for a field of `length` bytes.
wxString PaddedAsciiToString(const CK_UTF8CHAR *field, std::size_t length);

wxString AppendListSeparator(wxString text);
wxString SlotFlagsToString(CK_FLAGS flags);
wxString TokenFlagsToString(CK_FLAGS flags);

bool IsHexByteText(wxString text);
bool IsValidCharString(const wxString &text, std::int32_t mode);
// -1 for an empty text, else the number of white-space characters at its two ends.
int CountTrimmedBlanks(wxString text);

LabelCheckResult ValidateLabel(wxString newLabel, wxString currentLabel);
PinCheckResult ValidateNewPin(const wxString &newPin, const wxString &confirmation,
                              std::int32_t minLength);
PinCheckResult ValidatePinChange(const wxString &currentPin, const wxString &newPin,
                                 const wxString &confirmation, std::int32_t minLength);

// Upper-case hexadecimal, the bytes separated by one blank ("0A 1B FF").
wxString BytesToHexString(const unsigned char *bytes, std::size_t count);
// The low 32 bits as a signed decimal, so CK_UNAVAILABLE_INFORMATION shows as -1.
wxString FormatDecimal(CK_ULONG value);
// major + minor / 100 with two decimals and always a period ({1,255} gives 3.55).
wxString FormatVersion(CK_VERSION version);
