/*
 * Pure checks of PIN policies, PINs, key-pair counts and labels, each returning a translated
 * message or an empty string. They keep no state and change nothing, so they can be called in
 * whatever order and repeated. Within one check the tests run in a fixed order and the first
 * failure decides the message.
 */
#include "app/dialogs/initialization_rules.h"

#include <wx/intl.h>

#include "token/text_utils.h"

namespace {

// Picks the wording only: a role other than PIN_ROLE_USER gets the SO texts.
bool IsUser(std::int32_t role) { return role == PIN_ROLE_USER; }

}  // namespace

wxString CheckPinPolicy(std::int32_t role, const PinSettings &policy)
{
  const bool user = IsUser(role);
  if (policy.pinType != PinTypeDefaultValue && policy.pinType != PinTypeManualInput &&
      policy.pinType != PinTypeRandomlyGenerated) {
    return user ? _("The User PIN type in the settings is not valid.")
                : _("The SO PIN type in the settings is not valid.");
  }
  // Both ends count as valid: 1 and 15 pass, 0 and 16 are refused.
  if (policy.errorLimit < 1 || policy.errorLimit > kMaxPinErrorLimit) {
    return wxString::Format(user ? _("The User PIN error limit in the settings must be from 1 to %d.")
                                 : _("The SO PIN error limit in the settings must be from 1 to %d."),
                            kMaxPinErrorLimit);
  }
  // Equal lengths are fine, so 16 to 16 passes, while 8 to 6 fails the second test and 4 to 17 the
  // third.
  if (policy.minLength < 1 || policy.maxLength < policy.minLength ||
      policy.maxLength > kInitPinBytes) {
    return wxString::Format(
        user ? _("The User PIN lengths in the settings must keep 1 <= minimum <= maximum <= %d.")
             : _("The SO PIN lengths in the settings must keep 1 <= minimum <= maximum <= %d."),
        kInitPinBytes);
  }
  return wxEmptyString;
}

wxString CheckInitPin(std::int32_t role, const wxString &pin, const PinSettings &policy)
{
  const bool user = IsUser(role);
  if (pin.empty()) return user ? _("Please input a User PIN.") : _("Please input an SO PIN.");
  // Tested before the lengths, so a short PIN with a bad character is reported for the character.
  if (!IsValidCharString(pin, CHAR_MODE_PIN)) {
    return PinCheckText(role, PIN_CHECK_INVALID_CHARACTER, 0);
  }
  if (static_cast<int>(pin.length()) < policy.minLength) {
    return PinCheckText(role, PIN_CHECK_TOO_SHORT, policy.minLength);
  }
  // The smaller of the two bounds, so the check holds even for a policy that CheckPinPolicy has
  // not seen: a maximum of 20 still gives 16, a maximum of 8 gives 8.
  const int longest = policy.maxLength < kInitPinBytes ? policy.maxLength : kInitPinBytes;
  if (static_cast<int>(pin.length()) > longest) {
    return wxString::Format(user ? _("User PIN must be at most %d characters long.")
                                 : _("SO PIN must be at most %d characters long."),
                            longest);
  }
  return wxEmptyString;
}

wxString CheckKeyPairCount(int count)
{
  if (count >= 1 && count <= kMaxRsaKeyPairLimit) return wxEmptyString;
  return wxString::Format(_("The maximum number of RSA key pairs in the settings must be from 1 to %d."),
                          kMaxRsaKeyPairLimit);
}

wxString CheckInitLabel(const wxString &label)
{
  // 32 characters pass and 33 do not. An empty label passes as well.
  if (label.length() > kInitLabelBytes) {
    return wxString::Format(_("The token label \"%s\" is longer than %d characters."), label,
                            static_cast<int>(kInitLabelBytes));
  }
  for (const wxUniChar c : label) {
    // One byte holds values up to 0xFF: U+00E9 passes, U+20AC is refused.
    if (c.GetValue() > 0xFF) {
      return wxString::Format(_("The token label \"%s\" holds a character the token cannot store."),
                              label);
    }
  }
  return wxEmptyString;
}
