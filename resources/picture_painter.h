// Draws anti-aliased shapes into an RGBA image without a display, so pictures can be
// made at any size and before (or without) a window system.
#pragma once

#include <wx/colour.h>
#include <wx/image.h>

#include <functional>

namespace resources {

// A shape answers whether a point (in pixels, 0,0 the image's top-left corner) is inside it.
using Shape = std::function<bool(double x, double y)>;

Shape RoundedRect(double left, double top, double right, double bottom, double radius);
Shape Circle(double centreX, double centreY, double radius);
// Points inside `outer` but not inside `inner`.
Shape Without(Shape outer, Shape inner);

class PicturePainter {
 public:
  // A fully transparent picture.
  PicturePainter(int width, int height);

  // Paints the shape in the colour over what is there, its edges smoothed by supersampling.
  void Fill(const Shape &shape, const wxColour &colour);

  const wxImage &Image() const { return image_; }

 private:
  void Blend(int x, int y, const wxColour &colour, double coverage);

  wxImage image_;
};

}  // namespace resources
