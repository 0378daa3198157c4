// The hover and disabled looks of a button picture, derived from its normal look so the
// three always match.
#pragma once

#include <wx/image.h>

namespace resources {

// BlackAndWhite: the grey look of a page button that is not pressed.
enum class ButtonLook { Normal, Hover, Disabled, BlackAndWhite };

// Transparency is kept; only the colours change.
wxImage MakeButtonLook(const wxImage &normal, ButtonLook look);

}  // namespace resources
