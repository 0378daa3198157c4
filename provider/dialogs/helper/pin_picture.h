// The PIN dialog's picture, 81 by 82 pixels: a smart card with its chip and a key, drawn
// by the helper itself.
#pragma once

#include <wx/bitmap.h>

namespace velstor_helper {

wxBitmap DrawPinPicture();

}  // namespace velstor_helper
