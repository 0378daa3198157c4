// The user texts for a refused PIN entry, shared by the change and unlock dialogs.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "token/text_utils.h"

// Which PIN a dialog asks for; it picks the labels, the title and the texts.
enum PinRole : std::int32_t {
  PIN_ROLE_USER = 0,
  PIN_ROLE_SO = 1,
};

// Translated; "%d" in the too-short text is filled with minLength. Empty for an unknown
// role or for an accepted entry.
wxString PinCheckText(std::int32_t role, PinCheckResult result, std::int32_t minLength);
