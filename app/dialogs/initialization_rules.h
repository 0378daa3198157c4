// What a token initialisation accepts of the settings and of the PINs, without a window:
// the dialog checks its PINs with these before it closes, and the workflow checks the
// settings and the PINs again before it touches the token. Each check gives the user text
// of the first fault, or the empty text when all is well.
#pragma once

#include <cstddef>

#include <wx/string.h>

#include "app/dialogs/pin_check_texts.h"
#include "settings/settings_records.h"

// The module's PIN fields and its label field.
constexpr int kInitPinBytes = 16;
constexpr std::size_t kInitLabelBytes = 32;
// Wrong entries a PIN may allow; the module's try counter has room for no more.
constexpr int kMaxPinErrorLimit = 15;
// The key-pair index on the token is one byte.
constexpr int kMaxRsaKeyPairLimit = 255;

// The policy itself: a known PIN type, an error limit from 1 to kMaxPinErrorLimit, and
// 1 <= minimum <= maximum <= kInitPinBytes.
wxString CheckPinPolicy(std::int32_t role, const PinSettings &policy);

// A PIN to be set, whatever its source: not empty, characters 0x21 to 0x7F, within the
// policy's lengths (the fields hold one byte per character).
wxString CheckInitPin(std::int32_t role, const wxString &pin, const PinSettings &policy);

// The key-pair count of the settings: 1 to kMaxRsaKeyPairLimit.
wxString CheckKeyPairCount(int count);

// The label as the token receives it: at most kInitLabelBytes characters, each one byte.
wxString CheckInitLabel(const wxString &label);
