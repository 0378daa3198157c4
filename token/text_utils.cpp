#include "token/text_utils.h"

#include <locale>
#include <sstream>
#include <string>

namespace {

// The white space of trimming, fixed here so that the current locale cannot widen it.
bool IsWhiteSpace(wxUniChar c) {
  // A no-break space (0xA0) is not in this set, so it is neither trimmed nor counted as a blank.
  switch (c.GetValue()) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
      return true;
    default:
      return false;
  }
}

// Looks only at the first `length` characters. The count is compared before indexing, so length -
// 1 - count cannot wrap, even for an empty text.
std::size_t CountTrailingWhiteSpace(const wxString &text, std::size_t length) {
  std::size_t count = 0;
  while (count < length && IsWhiteSpace(text[length - 1 - count])) ++count;
  return count;
}

std::size_t CountLeadingWhiteSpace(const wxString &text, std::size_t length) {
  std::size_t count = 0;
  while (count < length && IsWhiteSpace(text[count])) ++count;
  return count;
}

wxString TrimTrailingWhiteSpace(wxString text) {
  text.Truncate(text.length() - CountTrailingWhiteSpace(text, text.length()));
  return text;
}

struct FlagName {
  CK_FLAGS bit;
  const char *name;
};

const FlagName kSlotFlagNames[] = {
    {0x1, "CKF_TOKEN_PRESENT"},
    {0x2, "CKF_REMOVABLE_DEVICE"},
    {0x4, "CKF_HW_SLOT"},
};

// Bits without an entry, such as 0x10 and 0x80, leave no trace in the text.
const FlagName kTokenFlagNames[] = {
    {0x1, "CKF_RNG"},
    {0x2, "CKF_WRITE_PROTECTED"},
    {0x4, "CKF_LOGIN_REQUIRED"},
    {0x8, "CKF_USER_PIN_INITIALIZED"},
    {0x20, "CKF_RESTORE_KEY_NOT_NEEDED"},
    {0x40, "CKF_CLOCK_ON_TOKEN"},
    {0x100, "CKF_PROTECTED_AUTHENTICATION_PATH"},
    {0x200, "CKF_DUAL_CRYPTO_OPERATIONS"},
    {0x400, "CKF_TOKEN_INITIALIZED"},
    {0x800, "CKF_SECONDARY_AUTHENTICATION"},
    {0x10000, "CKF_USER_PIN_COUNT_LOW"},
    {0x20000, "CKF_USER_PIN_FINAL_TRY"},
    {0x40000, "CKF_USER_PIN_LOCKED"},
    {0x80000, "CKF_USER_PIN_TO_BE_CHANGED"},
    {0x100000, "CKF_SO_PIN_COUNT_LOW"},
    {0x200000, "CKF_SO_PIN_FINAL_TRY"},
    {0x400000, "CKF_SO_PIN_LOCKED"},
    {0x800000, "CKF_SO_PIN_TO_BE_CHANGED"},
};

// Names appear in table order, not in order of importance: slot flags 0x5 give "CKF_TOKEN_PRESENT,
// CKF_HW_SLOT", and 0 gives an empty text.
template <std::size_t N>
wxString JoinFlagNames(CK_FLAGS flags, const FlagName (&names)[N]) {
  wxString text;
  for (const FlagName &flag : names) {
    if ((flags & flag.bit) != 0) text = AppendListSeparator(text) + flag.name;
  }
  return text;
}

// RFC 3629 UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. The toolkit's
// own decoder lets the last two through, and they would reach the windows as broken text.
bool IsValidUtf8(const CK_UTF8CHAR *bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    const CK_UTF8CHAR lead = bytes[i];
    std::size_t continuation = 0;
    // Only the second byte's range depends on the lead byte. After E0 it starts at A0 and after F0
    // at 90, which shuts out overlong forms; after ED it ends at 9F, before the surrogates, and
    // after F4 at 8F, which is U+10FFFF.
    CK_UTF8CHAR secondLow = 0x80, secondHigh = 0xBF;
    if (lead < 0x80) {
      continuation = 0;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) secondLow = 0xA0;
      if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) secondLow = 0x90;
      if (lead == 0xF4) secondHigh = 0x8F;
    } else {
      // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only start
      // overlong forms, and by F5 upwards.
      return false;
    }
    // A sequence cut off by the end of the field is refused before its missing bytes are read.
    // Since i < length here, the subtraction cannot wrap.
    if (continuation > length - i - 1) return false;
    for (std::size_t k = 1; k <= continuation; ++k) {
      const CK_UTF8CHAR byte = bytes[i + k];
      const CK_UTF8CHAR low = k == 1 ? secondLow : 0x80;
      const CK_UTF8CHAR high = k == 1 ? secondHigh : 0xBF;
      if (byte < low || byte > high) return false;
    }
    i += continuation + 1;
  }
  return true;
}

bool IsUpperHexDigit(wxUniChar c) {
  const auto value = c.GetValue();
  return (value >= '0' && value <= '9') || (value >= 'A' && value <= 'F');
}

}  // namespace

// Invalid UTF-8 gives an empty text, not a partly decoded one.
wxString PaddedUtf8ToString(const CK_UTF8CHAR *field, std::size_t length) {
  if (field == nullptr || length == 0 || !IsValidUtf8(field, length)) return wxString();
  // With an explicit length the conversion reads exactly `length` bytes and keeps NULs.
  wxString text = wxString::FromUTF8(reinterpret_cast<const char *>(field), length);
  std::size_t trailingBlanks = 0;
  while (trailingBlanks < length && field[length - 1 - trailingBlanks] == ' ') ++trailingBlanks;
  // Each trailing blank byte is one trailing character.
  if (trailingBlanks >= text.length()) return wxString();
  text.RemoveLast(trailingBlanks);
  // The text is not empty here, so Last() is valid. One NUL is dropped, then the white space
  // before it: "AB", blank, NUL, blank, blank ends as "AB".
  if (text.Last() == wxUniChar(0)) text.RemoveLast();
  return TrimTrailingWhiteSpace(text);
}

wxString PaddedAsciiToString(const CK_UTF8CHAR *field) {
  return PaddedAsciiToString(field, kPaddedAsciiFieldSize);
}

wxString PaddedAsciiToString(const CK_UTF8CHAR *field, std::size_t length) {
  wxString text;
  if (field == nullptr) return text;
  for (std::size_t i = 0; i < length && field[i] != 0; ++i) {
    text += wxUniChar(static_cast<unsigned int>(field[i]));
  }
  return TrimTrailingWhiteSpace(text);
}

// An empty text stays empty, so a list never starts with a separator.
wxString AppendListSeparator(wxString text) {
  if (!text.empty()) text += ", ";
  return text;
}

wxString SlotFlagsToString(CK_FLAGS flags) { return JoinFlagNames(flags, kSlotFlagNames); }

wxString TokenFlagsToString(CK_FLAGS flags) { return JoinFlagNames(flags, kTokenFlagNames); }

// Looks at the first two characters only, after the length test makes both indices valid;
// lower-case digits do not count.
bool IsHexByteText(wxString text) {
  return text.length() >= 2 && IsUpperHexDigit(text[0]) && IsUpperHexDigit(text[1]);
}

// Accepts 0x21 to 0x7F for a PIN and 0x20 to 0xFF in any other mode. An empty text passes, so
// callers test for that themselves.
bool IsValidCharString(const wxString &text, std::int32_t mode) {
  const bool pinSet = mode == CHAR_MODE_PIN;
  const wxUniChar::value_type upperBound = pinSet ? 0x7F : 0xFF;
  for (const wxUniChar c : text) {
    const wxUniChar::value_type value = c.GetValue();
    if ((pinSet && value == ' ') || value < 0x20 || value > upperBound) return false;
  }
  return true;
}

// Returns -1 for an empty text, to tell it from one without blanks. Leading blanks are counted
// only in what the trailing count left over, so a text of three blanks gives 3, not 6.
int CountTrimmedBlanks(wxString text) {
  if (text.empty()) return -1;
  const std::size_t trailing = CountTrailingWhiteSpace(text, text.length());
  const std::size_t leading = CountLeadingWhiteSpace(text, text.length() - trailing);
  return static_cast<int>(trailing + leading);
}

LabelCheckResult ValidateLabel(wxString newLabel, wxString currentLabel) {
  const int blanks = CountTrimmedBlanks(newLabel);
  if (blanks == -1) return LABEL_CHECK_EMPTY;
  // Equality first, untrimmed: an unchanged label is reported as such even with blanks.
  if (!currentLabel.empty() && newLabel == currentLabel) return LABEL_CHECK_SAME_AS_CURRENT;
  // The count includes tabs and line ends, so a label ending in a tab is reported here and not as
  // an invalid character.
  if (blanks == 1) return LABEL_CHECK_ONE_BLANK_AT_ENDS;
  if (blanks >= 2) return LABEL_CHECK_BLANKS_AT_ENDS;
  if (!IsValidCharString(newLabel, CHAR_MODE_LABEL)) return LABEL_CHECK_INVALID_CHARACTER;
  return LABEL_CHECK_ACCEPTED;
}

PinCheckResult ValidateNewPin(const wxString &newPin, const wxString &confirmation,
                              std::int32_t minLength) {
  if (newPin.empty()) return PIN_CHECK_NEW_EMPTY;
  // Signed comparison: a negative minimum never refuses.
  if (static_cast<long long>(newPin.length()) < minLength) return PIN_CHECK_TOO_SHORT;
  if (!IsValidCharString(newPin, CHAR_MODE_PIN)) return PIN_CHECK_INVALID_CHARACTER;
  if (confirmation.empty()) return PIN_CHECK_CONFIRMATION_EMPTY;
  // The confirmation needs no character check of its own, as it must equal a PIN that has already
  // passed.
  if (confirmation != newPin) return PIN_CHECK_CONFIRMATION_DIFFERS;
  return PIN_CHECK_ACCEPTED;
}

PinCheckResult ValidatePinChange(const wxString &currentPin, const wxString &newPin,
                                 const wxString &confirmation, std::int32_t minLength) {
  if (currentPin.empty()) return PIN_CHECK_CURRENT_EMPTY;
  // Before every other check, so an unchanged PIN is reported even when too short.
  if (!newPin.empty() && newPin == currentPin) return PIN_CHECK_SAME_AS_CURRENT;
  // An empty new PIN also gets here and is reported as PIN_CHECK_NEW_EMPTY.
  return ValidateNewPin(newPin, confirmation, minLength);
}

wxString BytesToHexString(const unsigned char *bytes, std::size_t count) {
  static const char kDigits[] = "0123456789ABCDEF";
  wxString text;
  if (bytes == nullptr || count == 0) return text;
  text.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) {
    // The blank goes before every byte but the first, so 0A FF has none at either end.
    if (i != 0) text += ' ';
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

wxString FormatDecimal(CK_ULONG value) {
  // The token's numbers are 32-bit; its all-ones "unavailable" reads as -1 in either width.
  const auto low32 = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return wxString(std::to_string(low32));
}

// The minor number counts hundredths: 2 and 40 give 2.4, padded to "2.40"; 2 and 5 give "2.05"; 3
// and 0 give "3", which becomes "3.00".
wxString FormatVersion(CK_VERSION version) {
  const float value = version.major + version.minor / 100.0f;
  // "%g" in the classic locale: a translated program must not turn the point into a comma.
  std::ostringstream stream;
  stream.imbue(std::locale::classic());
  stream << value;
  wxString text(stream.str());
  const int point = text.Find('.');
  if (point == wxNOT_FOUND) {
    // The stream drops trailing zeros, so a whole number arrives without a point. A length of 2
    // from the point on means a single decimal.
    text += ".00";
  } else if (text.length() - static_cast<std::size_t>(point) == 2) {
    text += "0";
  }
  return text;
}
