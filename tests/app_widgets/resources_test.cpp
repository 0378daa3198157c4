/*
 * Loads the embedded pictures by name and checks their size, transparency, brightness and colour.
 * A table of names and sizes drives the general tests, while the button tests derive the variant
 * names by appending a suffix. Pictures are turned into images and reduced by a pixel counter to a
 * few figures, which are then compared between variants. A recorder for debug output shows that
 * good names load silently and that each failed load writes one line.
 */
#include "resources/resources.h"

#include "gui_fixture.h"
#include "platform/debug_output.h"

#include <gtest/gtest.h>

#include <wx/image.h>

#include <string>
#include <vector>

namespace {

using widgetstest::GuiTest;

// Name and expected size in pixels of one picture; the bitmap and the icon loaded under that name
// must both have this size.
struct PictureCase {
  const char *name;
  int width;
  int height;
};

// A width of 16 also selects a row for the transparency test, so a new 16-pixel entry must have an
// alpha channel and some fully transparent pixels.
const PictureCase kPictureCases[] = {
    {"IDR_APP_ICON", 32, 32},
    {"IDR_ABOUT_BG", 547, 319},
    {"IDR_SLOT_NO_CARD_PRESENT", 16, 16},
    {"IDR_SLOT_CARD_PRESENT", 16, 16},
    {"IDR_SLOT_UNKNOWN", 16, 16},
    {"IDR_SLOT_ERROR", 16, 16},
    {"IDR_BTN_LOGIN", 16, 16},
    {"IDR_BTN_LOGIN_HOVER", 16, 16},
    {"IDR_BTN_LOGIN_DISABLED", 16, 16},
    {"IDR_BTN_CHANGE_USER_PIN", 16, 16},
    {"IDR_BTN_CHANGE_USER_PIN_HOVER", 16, 16},
    {"IDR_BTN_CHANGE_USER_PIN_DISABLED", 16, 16},
    {"IDR_BTN_RENAME_TOKEN", 16, 16},
    {"IDR_BTN_RENAME_TOKEN_HOVER", 16, 16},
    {"IDR_BTN_RENAME_TOKEN_DISABLED", 16, 16},
    {"IDR_BTN_UNLOCK_USER_PIN", 16, 16},
    {"IDR_BTN_UNLOCK_USER_PIN_HOVER", 16, 16},
    {"IDR_BTN_UNLOCK_USER_PIN_DISABLED", 16, 16},
    {"IDR_BTN_GENERAL", 32, 32},
    {"IDR_BTN_GENERAL_BW", 32, 32},
    {"IDR_BTN_INITIALIZATION", 32, 32},
    {"IDR_BTN_INITIALIZATION_BW", 32, 32},
    {"IDR_BTN_LOGGING", 32, 32},
    {"IDR_BTN_LOGGING_BW", 32, 32},
};

// Collects what the pictures write to the debugger while it lives.
class DebugLines {
 public:
  DebugLines()
  {
    // Keeps the sink that was active before so that recorders can nest. The lambda holds this
    // object's address, so the recorder must stay where it was built for as long as the sink is
    // installed.
    previous_ = platform::SetDebugOutputSink([this](const std::string &line) { lines_.push_back(line); });
  }
  // Runs before the members are destroyed, so no line can reach the vector once it is gone.
  ~DebugLines() { platform::SetDebugOutputSink(previous_); }
  const std::vector<std::string> &Lines() const { return lines_; }

 private:
  platform::DebugOutputSink previous_;
  std::vector<std::string> lines_;
};

// Summary of one image. With no opaque pixel the brightness stays 0 and the grey flag stays true,
// so a grey check means something only next to a check of the opaque count.
struct PixelCounts {
  int transparent = 0;
  int opaque = 0;
  double meanBrightness = 0;  // of the opaque pixels
  bool opaqueAreGrey = true;
};

PixelCounts CountPixels(const wxImage &image)
{
  PixelCounts counts;
  double sum = 0;
  for (int y = 0; y < image.GetHeight(); ++y) {
    for (int x = 0; x < image.GetWidth(); ++x) {
      // Only alpha 0 counts as transparent; half-transparent edge pixels count as opaque. An image
      // without an alpha channel is opaque throughout.
      if (image.HasAlpha() && image.GetAlpha(x, y) == 0) {
        ++counts.transparent;
        continue;
      }
      ++counts.opaque;
      const int r = image.GetRed(x, y), g = image.GetGreen(x, y), b = image.GetBlue(x, y);
      // Plain average of the channels: (90, 120, 150) adds 120 to the sum, and its unequal
      // channels also clear the grey flag.
      sum += (r + g + b) / 3.0;
      if (r != g || g != b) counts.opaqueAreGrey = false;
    }
  }
  // Guards against dividing by zero for a fully transparent image.
  if (counts.opaque > 0) counts.meanBrightness = sum / counts.opaque;
  return counts;
}

class ResourcesTest : public GuiTest {};

TEST_F(ResourcesTest, EveryNameGivesAValidPictureOfItsSize)
{
  // Installed before the first load, so that the check at the end covers every load in the loop.
  DebugLines debug;
  for (const PictureCase &c : kPictureCases) {
    SCOPED_TRACE(c.name);
    const wxBitmap bitmap = LoadBitmapResource(c.name);
    ASSERT_TRUE(bitmap.IsOk());
    EXPECT_EQ(bitmap.GetWidth(), c.width);
    EXPECT_EQ(bitmap.GetHeight(), c.height);
    const wxIcon icon = LoadIconResource(c.name);
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), c.width);
    EXPECT_EQ(icon.GetHeight(), c.height);
  }
  EXPECT_TRUE(debug.Lines().empty());
}

TEST_F(ResourcesTest, SmallIconsAreTransparentAroundTheirDrawing)
{
  for (const PictureCase &c : kPictureCases) {
    if (c.width != 16) continue;
    SCOPED_TRACE(c.name);
    // Goes through wxImage because the per-pixel colour and alpha values are read there.
    const wxImage image = LoadBitmapResource(c.name).ConvertToImage();
    ASSERT_TRUE(image.HasAlpha());
    const PixelCounts counts = CountPixels(image);
    EXPECT_GT(counts.transparent, 0);
    // Asks for more than 16 of the 256 pixels, so a nearly empty icon fails.
    EXPECT_GT(counts.opaque, 16);
  }
}

TEST_F(ResourcesTest, HoverIsBrighterAndDisabledIsGreyWithTheSameOutline)
{
  for (const char *button : {"IDR_BTN_LOGIN", "IDR_BTN_CHANGE_USER_PIN", "IDR_BTN_RENAME_TOKEN",
                             "IDR_BTN_UNLOCK_USER_PIN"}) {
    SCOPED_TRACE(button);
    const std::string name(button);
    const PixelCounts normal = CountPixels(LoadBitmapResource(name.c_str()).ConvertToImage());
    const PixelCounts hover = CountPixels(LoadBitmapResource((name + "_HOVER").c_str()).ConvertToImage());
    const PixelCounts disabled = CountPixels(LoadBitmapResource((name + "_DISABLED").c_str()).ConvertToImage());
    // The margin of 10 is on the 0 to 255 scale, so rounding alone cannot pass for a brighter
    // picture.
    EXPECT_GT(hover.meanBrightness, normal.meanBrightness + 10);
    EXPECT_FALSE(normal.opaqueAreGrey);
    EXPECT_TRUE(disabled.opaqueAreGrey);
    // Equal counts stand in for an equal outline; the positions of the pixels are not compared.
    EXPECT_EQ(hover.opaque, normal.opaque);
    EXPECT_EQ(disabled.opaque, normal.opaque);
  }
}

// A pressed page button shows its picture in colour, a released one the same picture in grey.
TEST_F(ResourcesTest, PageButtonPicturesComeInColourAndInGrey)
{
  for (const char *button : {"IDR_BTN_GENERAL", "IDR_BTN_INITIALIZATION", "IDR_BTN_LOGGING"}) {
    SCOPED_TRACE(button);
    const std::string name(button);
    const wxImage colour = LoadBitmapResource(name.c_str()).ConvertToImage();
    const wxImage grey = LoadBitmapResource((name + "_BW").c_str()).ConvertToImage();
    ASSERT_TRUE(colour.HasAlpha());
    const PixelCounts normal = CountPixels(colour);
    const PixelCounts bw = CountPixels(grey);
    EXPECT_GT(normal.transparent, 0);
    // The bound is 204 of the 1024 pixels, integer division included.
    EXPECT_GT(normal.opaque, 32 * 32 / 5) << "a picture, not a speck";
    EXPECT_FALSE(normal.opaqueAreGrey);
    EXPECT_TRUE(bw.opaqueAreGrey);
    EXPECT_EQ(bw.opaque, normal.opaque);
  }
  // Three different pictures, not one drawn three times.
  const wxImage general = LoadBitmapResource("IDR_BTN_GENERAL").ConvertToImage();
  const wxImage logging = LoadBitmapResource("IDR_BTN_LOGGING").ConvertToImage();
  const wxImage initialization = LoadBitmapResource("IDR_BTN_INITIALIZATION").ConvertToImage();
  const auto bytes = [](const wxImage &image) {
    // The length is given because the pixel data may contain zero bytes and has no terminator.
    // Three bytes for each of 32 by 32 pixels make 3072; wxImage keeps alpha in a separate array,
    // so only colours are compared.
    return std::string(reinterpret_cast<const char *>(image.GetData()), 32 * 32 * 3);
  };
  EXPECT_NE(bytes(general), bytes(logging));
  EXPECT_NE(bytes(general), bytes(initialization));
  EXPECT_NE(bytes(logging), bytes(initialization));
}

TEST_F(ResourcesTest, AboutBackgroundIsOpaqueWithADarkBottomBand)
{
  const wxBitmap bitmap = LoadBitmapResource("IDR_ABOUT_BG");
  ASSERT_TRUE(bitmap.IsOk());
  // 24 bits leave no room for an alpha channel, which the image check below confirms.
  EXPECT_EQ(bitmap.GetDepth(), 24);
  const wxImage image = bitmap.ConvertToImage();
  EXPECT_FALSE(image.HasAlpha());
  // White notice text sits in the last 43 pixel rows; the upper area carries dark text.
  const wxImage band = image.GetSubImage(wxRect(0, 319 - 43, 547, 43));
  const wxImage upper = image.GetSubImage(wxRect(0, 0, 547, 200));
  // Both limits apply to the average over the whole area, so single bright or dark pixels are
  // allowed. The band starts at row 276; rows 200 to 275 are in neither sample.
  EXPECT_LT(CountPixels(band).meanBrightness, 90);
  EXPECT_GT(CountPixels(upper).meanBrightness, 180);
}

TEST_F(ResourcesTest, AppIconComesInThreeSizes)
{
  const wxIconBundle bundle = LoadIconBundleResource("IDR_APP_ICON");
  ASSERT_EQ(bundle.GetIconCount(), 3u);
  for (int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    // FALLBACK_NONE makes the bundle return an icon only for an exact size match; otherwise
    // another size could be handed back in place of a missing one.
    const wxIcon icon = bundle.GetIcon(wxSize(size, size), wxIconBundle::FALLBACK_NONE);
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), size);
    EXPECT_EQ(icon.GetHeight(), size);
  }
}

TEST_F(ResourcesTest, UnknownNameGivesInvalidPicturesAndADebugLine)
{
  DebugLines debug;
  EXPECT_FALSE(LoadBitmapResource("IDR_NO_SUCH_PICTURE").IsOk());
  EXPECT_FALSE(LoadIconResource("IDR_NO_SUCH_PICTURE").IsOk());
  EXPECT_TRUE(LoadIconBundleResource("IDR_NO_SUCH_PICTURE").IsEmpty());
  // A null name has to be handled like an unknown one: an invalid bitmap and one debug line.
  EXPECT_FALSE(LoadBitmapResource(nullptr).IsOk());
  // Names are exact: the case matters, as does a trailing blank.
  EXPECT_FALSE(LoadBitmapResource("idr_app_icon").IsOk());
  EXPECT_FALSE(LoadBitmapResource("IDR_APP_ICON ").IsOk());

  ASSERT_EQ(debug.Lines().size(), 6u);
  EXPECT_NE(debug.Lines()[0].find("IDR_NO_SUCH_PICTURE"), std::string::npos);
  EXPECT_NE(debug.Lines()[0].find("LoadBitmapResource"), std::string::npos);
  EXPECT_NE(debug.Lines()[1].find("LoadIconResource"), std::string::npos);
}

}  // namespace
