/*
 * Derives the looks of a button from its normal picture, working on copies so that the caller's
 * image stays as it was.
 */
#include "resources/button_variants.h"

namespace resources {

namespace {

unsigned char TowardsWhite(unsigned char value, double share)
{
  // Adding 0.5 rounds to the nearest value: 100 with share 0.35 gives 154.25, then 154.75, stored
  // as 154; 255 stays 255.
  return static_cast<unsigned char>(value + (255 - value) * share + 0.5);
}

void Brighten(wxImage &image, double share)
{
  // GetData holds three colour bytes per pixel and no alpha, so this loop cannot touch
  // transparency.
  unsigned char *rgb = image.GetData();
  const size_t bytes = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * 3;
  for (size_t i = 0; i < bytes; ++i) rgb[i] = TowardsWhite(rgb[i], share);
}

}  // namespace

wxImage MakeButtonLook(const wxImage &normal, ButtonLook look)
{
  switch (look) {
    case ButtonLook::Normal:
      return normal.Copy();
    case ButtonLook::Hover: {
      wxImage hover = normal.Copy();
      Brighten(hover, 0.35);
      return hover;
    }
    case ButtonLook::Disabled: {
      wxImage grey = normal.ConvertToGreyscale();
      Brighten(grey, 0.45);
      return grey;
    }
    case ButtonLook::BlackAndWhite:
      return normal.ConvertToGreyscale();
  }
  return normal.Copy();
}

}  // namespace resources
