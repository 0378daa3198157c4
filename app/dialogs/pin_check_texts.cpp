/*
 * Turns the outcome of a PIN check into the translated sentence shown to the user. The role picks
 * one of two constant tables, the result picks a field in it, and the English text found there is
 * looked up in the catalogue on each call. The too-short text also gets the minimum length
 * formatted in.
 */
#include "app/dialogs/pin_check_texts.h"

#include <wx/intl.h>

namespace {

struct RoleTexts {
  const char *currentEmpty;
  const char *newEmpty;
  const char *confirmationEmpty;
  const char *confirmationDiffers;
  const char *invalidCharacter;
  const char *tooShort;
};

// wxTRANSLATE only marks a literal for extraction and leaves it in English; the translation
// happens in PinCheckText. The entries are matched to the fields of RoleTexts by position, so both
// orders must change together.
const RoleTexts kUserTexts = {
    wxTRANSLATE("Please input the current User PIN."),
    wxTRANSLATE("Please input a new User PIN."),
    wxTRANSLATE("Please verify the new User PIN."),
    wxTRANSLATE("Failed to verify the new User PIN."),
    wxTRANSLATE("Please input a valid User PIN value."),
    wxTRANSLATE("User PIN must be at least %d characters long."),
};

const RoleTexts kSoTexts = {
    wxTRANSLATE("Please input the current SO PIN."),
    wxTRANSLATE("Please input a new SO PIN."),
    wxTRANSLATE("Please verify the new SO PIN."),
    wxTRANSLATE("Failed to verify the new SO PIN."),
    wxTRANSLATE("Please input a valid SO PIN value."),
    wxTRANSLATE("SO PIN must be at least %d characters long."),
};

const char *TextFor(const RoleTexts &texts, PinCheckResult result)
{
  switch (result) {
    case PIN_CHECK_CURRENT_EMPTY:
      return texts.currentEmpty;
    case PIN_CHECK_NEW_EMPTY:
    // A new PIN equal to the current one gets the same request for a new PIN as an empty field.
    case PIN_CHECK_SAME_AS_CURRENT:
      return texts.newEmpty;
    case PIN_CHECK_CONFIRMATION_EMPTY:
      return texts.confirmationEmpty;
    case PIN_CHECK_CONFIRMATION_DIFFERS:
      return texts.confirmationDiffers;
    case PIN_CHECK_INVALID_CHARACTER:
      return texts.invalidCharacter;
    case PIN_CHECK_TOO_SHORT:
      return texts.tooShort;
    case PIN_CHECK_ACCEPTED:
      break;
  }
  return nullptr;
}

}  // namespace

wxString PinCheckText(std::int32_t role, PinCheckResult result, std::int32_t minLength)
{
  if (role != PIN_ROLE_USER && role != PIN_ROLE_SO) return wxEmptyString;
  const char *text = TextFor(role == PIN_ROLE_USER ? kUserTexts : kSoTexts, result);
  if (!text) return wxEmptyString;
  // Formatted after the translation, so each translated text must keep its one "%d".
  if (result == PIN_CHECK_TOO_SHORT) return wxString::Format(wxGetTranslation(text), minLength);
  return wxGetTranslation(text);
}
