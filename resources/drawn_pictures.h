// The pictures that are drawn in code rather than stored pixel by pixel.
#pragma once

#include <wx/image.h>

namespace resources {

// The program icon, a smart-card token, drawn for the given edge length in pixels.
wxImage DrawAppIcon(int size);

// The About box background, 547 x 319 without alpha: a soft gradient over a dark band
// at the bottom that carries the white notice text.
wxImage DrawAboutBackground();

// The pictures of the Settings dialog's page buttons, kPageButtonSize pixels square with
// transparency: a gear for General, a card being written for Initialization, a sheet with
// lines for Logging Preference.
enum class PagePicture { General, Initialization, Logging };
wxImage DrawPageButtonPicture(PagePicture picture);

constexpr int kPageButtonSize = 32;

constexpr int kAboutBackgroundWidth = 547;
constexpr int kAboutBackgroundHeight = 319;
constexpr int kAboutBandHeight = 47;

}  // namespace resources
