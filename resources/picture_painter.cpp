/*
 * Rasterises shapes into an image that starts out transparent. A Shape is a yes or no test for a
 * point; Fill asks it at several points in each pixel and passes the share of hits to Blend, which
 * mixes the colour into the image at that strength. Shapes own copies of their parameters, so they
 * can be combined and kept freely.
 */
#include "resources/picture_painter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace resources {

namespace {

// Gives 16 samples a pixel, so edge coverage comes in steps of 1/16; the time Fill takes grows
// with the square of this value.
constexpr int kSamplesPerAxis = 4;

}  // namespace

Shape RoundedRect(double left, double top, double right, double bottom, double radius)
{
  return [=](double x, double y) {
    if (x < left || x > right || y < top || y > bottom) return false;
    // Distance into the nearest corner square decides; the straight edges are inside.
    const double cx = std::clamp(x, left + radius, right - radius);
    // The radius may be at most half the shorter side, since std::clamp needs its lower bound not
    // above the upper one. For a 10 by 10 square at 0,0 with radius 2, point (1, 1) clamps to (2,
    // 2) at squared distance 2 and is inside; (0.2, 0.2) has 6.48, above 4, and is outside.
    const double cy = std::clamp(y, top + radius, bottom - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}

Shape Circle(double centreX, double centreY, double radius)
{
  return [=](double x, double y) {
    return (x - centreX) * (x - centreX) + (y - centreY) * (y - centreY) <= radius * radius;
  };
}

Shape Without(Shape outer, Shape inner)
{
  return [outer = std::move(outer), inner = std::move(inner)](double x, double y) {
    return outer(x, y) && !inner(x, y);
  };
}

PicturePainter::PicturePainter(int width, int height) : image_(width, height)
{
  image_.InitAlpha();
  // InitAlpha leaves an image without a mask opaque, so the alpha has to be cleared by hand.
  std::fill_n(image_.GetAlpha(), static_cast<size_t>(width) * height, 0);
}

void PicturePainter::Fill(const Shape &shape, const wxColour &colour)
{
  const double step = 1.0 / kSamplesPerAxis;
  for (int y = 0; y < image_.GetHeight(); ++y) {
    for (int x = 0; x < image_.GetWidth(); ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSamplesPerAxis; ++sy)
        for (int sx = 0; sx < kSamplesPerAxis; ++sx)
          if (shape(x + (sx + 0.5) * step, y + (sy + 0.5) * step)) ++inside;
      if (inside > 0) Blend(x, y, colour, double(inside) / (kSamplesPerAxis * kSamplesPerAxis));
    }
  }
}

void PicturePainter::Blend(int x, int y, const wxColour &colour, double coverage)
{
  // Porter-Duff "over" with straight (not premultiplied) alpha.
  const double srcA = coverage * colour.Alpha() / 255.0;
  const double dstA = image_.GetAlpha(x, y) / 255.0;
  const double outA = srcA + dstA * (1.0 - srcA);
  // Nothing is visible here, and the division by outA below would be by zero.
  if (outA <= 0.0) return;
  auto mix = [&](unsigned char src, unsigned char dst) {
    // White at coverage 0.5 over opaque black gives 127.5, rounded to 128. Over a transparent
    // pixel the old colour has weight zero, so edges get no dark fringe.
    return static_cast<unsigned char>(
        std::lround((src * srcA + dst * dstA * (1.0 - srcA)) / outA));
  };
  image_.SetRGB(x, y, mix(colour.Red(), image_.GetRed(x, y)), mix(colour.Green(), image_.GetGreen(x, y)),
                mix(colour.Blue(), image_.GetBlue(x, y)));
  image_.SetAlpha(x, y, static_cast<unsigned char>(std::lround(outA * 255.0)));
}

}  // namespace resources
