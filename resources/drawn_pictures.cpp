#include "resources/drawn_pictures.h"

#include "resources/picture_painter.h"

#include <algorithm>

namespace resources {

namespace {

unsigned char Mix(unsigned char from, unsigned char to, double t)
{
  return static_cast<unsigned char>(from + (to - from) * t + 0.5);
}

void FillRows(wxImage &image, int top, int bottom, const wxColour &from, const wxColour &to)
{
  const int rows = bottom - top;
  for (int y = top; y < bottom; ++y) {
    const double t = rows > 1 ? double(y - top) / (rows - 1) : 0.0;
    const unsigned char r = Mix(from.Red(), to.Red(), t);
    const unsigned char g = Mix(from.Green(), to.Green(), t);
    const unsigned char b = Mix(from.Blue(), to.Blue(), t);
    for (int x = 0; x < image.GetWidth(); ++x) image.SetRGB(x, y, r, g, b);
  }
}

}  // namespace

wxImage DrawAppIcon(int size)
{
  const double s = size;
  PicturePainter painter(size, size);
  // A dark blue card body with a lighter inner face, a gold contact chip and a key slot.
  painter.Fill(RoundedRect(0.04 * s, 0.14 * s, 0.96 * s, 0.86 * s, 0.12 * s), wxColour(0x1B, 0x3A, 0x66));
  painter.Fill(RoundedRect(0.09 * s, 0.19 * s, 0.91 * s, 0.81 * s, 0.08 * s), wxColour(0x2F, 0x6F, 0xC0));
  painter.Fill(RoundedRect(0.16 * s, 0.34 * s, 0.46 * s, 0.66 * s, 0.05 * s), wxColour(0x8A, 0x60, 0x08));
  painter.Fill(RoundedRect(0.18 * s, 0.36 * s, 0.44 * s, 0.64 * s, 0.04 * s), wxColour(0xF0, 0xC0, 0x30));
  const double line = std::max(1.0, 0.03 * s);
  painter.Fill(RoundedRect(0.18 * s, 0.5 * s - line / 2, 0.44 * s, 0.5 * s + line / 2, 0), wxColour(0x8A, 0x60, 0x08));
  painter.Fill(RoundedRect(0.31 * s - line / 2, 0.36 * s, 0.31 * s + line / 2, 0.64 * s, 0), wxColour(0x8A, 0x60, 0x08));
  painter.Fill(Without(Circle(0.70 * s, 0.50 * s, 0.15 * s), Circle(0.70 * s, 0.50 * s, 0.07 * s)),
               wxColour(0xFF, 0xFF, 0xFF));
  return painter.Image();
}

wxImage DrawAboutBackground()
{
  wxImage image(kAboutBackgroundWidth, kAboutBackgroundHeight);
  const int bandTop = kAboutBackgroundHeight - kAboutBandHeight;
  FillRows(image, 0, bandTop - 2, wxColour(0xF4, 0xF7, 0xFB), wxColour(0xC4, 0xD4, 0xE6));
  // A thin light rule sets the band apart from the gradient above it.
  FillRows(image, bandTop - 2, bandTop, wxColour(0xE8, 0xEE, 0xF5), wxColour(0xE8, 0xEE, 0xF5));
  FillRows(image, bandTop, kAboutBackgroundHeight, wxColour(0x22, 0x3A, 0x5A), wxColour(0x14, 0x24, 0x3A));
  return image;
}

}  // namespace resources
