/*
 * Draws the program icon, the page button pictures and the About background in code. The icon and
 * the buttons are layers of shapes given to a PicturePainter, where each Fill covers what earlier
 * ones left, so the order of the calls is the stacking order from back to front. Coordinates are
 * fractions of the edge length, which lets one description serve several sizes. The About
 * background needs no shapes and is filled row by row straight into a wxImage.
 */
#include "resources/drawn_pictures.h"

#include "resources/picture_painter.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace resources {

namespace {

unsigned char Mix(unsigned char from, unsigned char to, double t)
{
  // The difference is taken as an int, so it may be negative: from 244 to 196 at t = 0.5 gives 244
  // - 24 + 0.5 = 220.5, stored as 220.
  return static_cast<unsigned char>(from + (to - from) * t + 0.5);
}

void FillRows(wxImage &image, int top, int bottom, const wxColour &from, const wxColour &to)
{
  const int rows = bottom - top;
  for (int y = top; y < bottom; ++y) {
    // The last row reaches t = 1 and so ends exactly on the target colour; a single row would
    // divide by zero and takes the start colour instead.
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
  // Small icons need the lower bound: at 16 pixels 0.03 * s is 0.48 and the line becomes 1 pixel
  // wide, while at 48 pixels it is 1.44.
  const double line = std::max(1.0, 0.03 * s);
  painter.Fill(RoundedRect(0.18 * s, 0.5 * s - line / 2, 0.44 * s, 0.5 * s + line / 2, 0), wxColour(0x8A, 0x60, 0x08));
  painter.Fill(RoundedRect(0.31 * s - line / 2, 0.36 * s, 0.31 * s + line / 2, 0.64 * s, 0), wxColour(0x8A, 0x60, 0x08));
  // The hole is left out of the white shape rather than painted, so the blue face drawn earlier
  // shows through the ring.
  painter.Fill(Without(Circle(0.70 * s, 0.50 * s, 0.15 * s), Circle(0.70 * s, 0.50 * s, 0.07 * s)),
               wxColour(0xFF, 0xFF, 0xFF));
  return painter.Image();
}

namespace {

Shape Rect(double left, double top, double right, double bottom)
{
  return RoundedRect(left, top, right, bottom, 0);
}

Shape Union(std::vector<Shape> parts)
{
  // The parts are moved into the returned shape, which owns them and can outlive the caller's
  // vector; an empty list gives a shape that contains no point.
  return [parts = std::move(parts)](double x, double y) {
    for (const Shape &part : parts)
      if (part(x, y)) return true;
    return false;
  };
}

wxImage DrawGear(double s)
{
  PicturePainter painter(kPageButtonSize, kPageButtonSize);
  const double c = s / 2;
  // The wheel is the first part of the union. Its radius of 0.34 * s reaches past the inner end of
  // the teeth at 0.2 * s, so no gap can open between wheel and teeth.
  std::vector<Shape> teeth{Circle(c, c, 0.34 * s)};
  // Eight teeth around the wheel.
  for (int i = 0; i < 8; ++i) {
    const double angle = i * 3.14159265358979 / 4;
    const double dx = std::cos(angle), dy = std::sin(angle);
    // Captured by value, because dx and dy end with this pass of the loop while the shape is
    // called later.
    teeth.push_back([=](double x, double y) {
      // The point is turned into the tooth's own axes, distance outwards and distance sideways.
      // For i = 2 the tooth points down the image, and with s = 32 it spans 6.4 to 15.04 pixels
      // from the centre and 2.24 to either side. The lower limit on the outward distance also
      // keeps the tooth from appearing on the opposite side.
      const double along = (x - c) * dx + (y - c) * dy;
      const double across = -(x - c) * dy + (y - c) * dx;
      return along > 0.2 * s && along < 0.47 * s && std::abs(across) < 0.07 * s;
    });
  }
  painter.Fill(Without(Union(teeth), Circle(c, c, 0.14 * s)), wxColour(0x2F, 0x6F, 0xC0));
  // Uses the same inner radius as the layer before, so the hub stays transparent.
  painter.Fill(Without(Circle(c, c, 0.22 * s), Circle(c, c, 0.14 * s)), wxColour(0x1B, 0x3A, 0x66));
  return painter.Image();
}

wxImage DrawCardBeingWritten(double s)
{
  PicturePainter painter(kPageButtonSize, kPageButtonSize);
  painter.Fill(RoundedRect(0.03 * s, 0.22 * s, 0.80 * s, 0.78 * s, 0.08 * s), wxColour(0x1B, 0x3A, 0x66));
  painter.Fill(RoundedRect(0.07 * s, 0.26 * s, 0.76 * s, 0.74 * s, 0.06 * s), wxColour(0x2F, 0x6F, 0xC0));
  painter.Fill(RoundedRect(0.14 * s, 0.38 * s, 0.36 * s, 0.62 * s, 0.04 * s), wxColour(0xF0, 0xC0, 0x30));
  // A green plus in the corner: the card gets its first contents.
  painter.Fill(Circle(0.76 * s, 0.74 * s, 0.22 * s), wxColour(0xFF, 0xFF, 0xFF));
  // The white disc below is 0.03 * s larger in radius, which leaves a rim of about one pixel
  // between the green and the card.
  painter.Fill(Circle(0.76 * s, 0.74 * s, 0.19 * s), wxColour(0x2E, 0x9E, 0x44));
  painter.Fill(Union({Rect(0.66 * s, 0.71 * s, 0.86 * s, 0.77 * s), Rect(0.73 * s, 0.64 * s, 0.79 * s, 0.84 * s)}),
               wxColour(0xFF, 0xFF, 0xFF));
  return painter.Image();
}

wxImage DrawLogSheet(double s)
{
  PicturePainter painter(kPageButtonSize, kPageButtonSize);
  painter.Fill(RoundedRect(0.16 * s, 0.06 * s, 0.84 * s, 0.94 * s, 0.06 * s), wxColour(0x5A, 0x5A, 0x5A));
  painter.Fill(RoundedRect(0.19 * s, 0.09 * s, 0.81 * s, 0.91 * s, 0.04 * s), wxColour(0xFF, 0xFF, 0xFF));
  const wxColour lineColour(0xC0, 0x40, 0x30);
  for (int i = 0; i < 5; ++i) {
    // Lines start 0.14 * s apart and are 0.06 * s high, so the fifth runs from 0.76 * s to 0.82 *
    // s and stays on the white sheet, which ends at 0.91 * s.
    const double top = (0.2 + 0.14 * i) * s;
    const double right = (i % 2 == 0 ? 0.72 : 0.6) * s;
    painter.Fill(Rect(0.28 * s, top, right, top + 0.06 * s), lineColour);
  }
  return painter.Image();
}

}  // namespace

wxImage DrawPageButtonPicture(PagePicture picture)
{
  const double s = kPageButtonSize;
  switch (picture) {
    case PagePicture::General: return DrawGear(s);
    case PagePicture::Initialization: return DrawCardBeingWritten(s);
    case PagePicture::Logging: return DrawLogSheet(s);
  }
  // Reached just for a value outside the enum; the result is an invalid image.
  return wxImage();
}

wxImage DrawAboutBackground()
{
  wxImage image(kAboutBackgroundWidth, kAboutBackgroundHeight);
  // With the constants 319 and 47 the band starts at row 272: the gradient takes rows 0 to 269,
  // the rule 270 and 271, and the band 272 to 318, so each row is filled once.
  const int bandTop = kAboutBackgroundHeight - kAboutBandHeight;
  FillRows(image, 0, bandTop - 2, wxColour(0xF4, 0xF7, 0xFB), wxColour(0xC4, 0xD4, 0xE6));
  // A thin light rule sets the band apart from the gradient above it.
  FillRows(image, bandTop - 2, bandTop, wxColour(0xE8, 0xEE, 0xF5), wxColour(0xE8, 0xEE, 0xF5));
  FillRows(image, bandTop, kAboutBackgroundHeight, wxColour(0x22, 0x3A, 0x5A), wxColour(0x14, 0x24, 0x3A));
  return image;
}

}  // namespace resources
