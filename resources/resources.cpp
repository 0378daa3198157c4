/*
 * Turns a resource name into a wxWidgets bitmap, icon or icon bundle. FindPicture looks the name
 * up in a constant table, whose row says which source supplies the image and which button look
 * applies to it. DrawPicture follows that row, and the three global loaders convert the wxImage it
 * returns. Pictures are made anew on each call and nothing is cached here. An unknown name is
 * reported to the debug output and gives an empty result.
 */
#include "resources/resources.h"

#include "platform/debug_output.h"
#include "resources/button_variants.h"
#include "resources/drawn_pictures.h"
#include "resources/icon_pictures.h"

#include <wx/image.h>

#include <cstring>
#include <string>

namespace resources {

namespace {

// Used where a caller gets one picture and no choice of size; it affects just the program icon, as
// the other sources have fixed sizes.
constexpr int kAppIconDefaultSize = 32;
constexpr int kAppIconSizes[] = {16, 32, 48};

enum class Source { AppIcon, AboutBackground, Icon, PageButton };

// One row of the name table. Which of the last three fields count depends on source: the program
// icon and the About background use none of them, so their rows hold filler values.
struct PictureEntry {
  const char *name;
  Source source;
  IconPicture icon;  // for Source::Icon
  ButtonLook look;
  PagePicture page = PagePicture::General;  // for Source::PageButton
};

// Names must be unique, because the search stops at the first match. A new button needs a row for
// each look under which it is requested, since the look is part of the name and is not worked out
// from its ending.
constexpr PictureEntry kPictures[] = {
    {"IDR_APP_ICON", Source::AppIcon, IconPicture::SlotNoCardPresent, ButtonLook::Normal},
    {"IDR_ABOUT_BG", Source::AboutBackground, IconPicture::SlotNoCardPresent, ButtonLook::Normal},
    {"IDR_SLOT_NO_CARD_PRESENT", Source::Icon, IconPicture::SlotNoCardPresent, ButtonLook::Normal},
    {"IDR_SLOT_CARD_PRESENT", Source::Icon, IconPicture::SlotCardPresent, ButtonLook::Normal},
    {"IDR_SLOT_UNKNOWN", Source::Icon, IconPicture::SlotUnknown, ButtonLook::Normal},
    {"IDR_SLOT_ERROR", Source::Icon, IconPicture::SlotError, ButtonLook::Normal},
    {"IDR_BTN_LOGIN", Source::Icon, IconPicture::ButtonLogin, ButtonLook::Normal},
    {"IDR_BTN_LOGIN_HOVER", Source::Icon, IconPicture::ButtonLogin, ButtonLook::Hover},
    {"IDR_BTN_LOGIN_DISABLED", Source::Icon, IconPicture::ButtonLogin, ButtonLook::Disabled},
    {"IDR_BTN_CHANGE_USER_PIN", Source::Icon, IconPicture::ButtonChangeUserPin, ButtonLook::Normal},
    {"IDR_BTN_CHANGE_USER_PIN_HOVER", Source::Icon, IconPicture::ButtonChangeUserPin, ButtonLook::Hover},
    {"IDR_BTN_CHANGE_USER_PIN_DISABLED", Source::Icon, IconPicture::ButtonChangeUserPin, ButtonLook::Disabled},
    {"IDR_BTN_RENAME_TOKEN", Source::Icon, IconPicture::ButtonRenameToken, ButtonLook::Normal},
    {"IDR_BTN_RENAME_TOKEN_HOVER", Source::Icon, IconPicture::ButtonRenameToken, ButtonLook::Hover},
    {"IDR_BTN_RENAME_TOKEN_DISABLED", Source::Icon, IconPicture::ButtonRenameToken, ButtonLook::Disabled},
    {"IDR_BTN_UNLOCK_USER_PIN", Source::Icon, IconPicture::ButtonUnlockUserPin, ButtonLook::Normal},
    {"IDR_BTN_UNLOCK_USER_PIN_HOVER", Source::Icon, IconPicture::ButtonUnlockUserPin, ButtonLook::Hover},
    {"IDR_BTN_UNLOCK_USER_PIN_DISABLED", Source::Icon, IconPicture::ButtonUnlockUserPin, ButtonLook::Disabled},
    {"IDR_CRYPTO_CERTIFICATE", Source::Icon, IconPicture::CryptoCertificate, ButtonLook::Normal},
    {"IDR_CRYPTO_KEY", Source::Icon, IconPicture::CryptoKey, ButtonLook::Normal},
    {"IDR_BTN_GENERAL", Source::PageButton, IconPicture::SlotNoCardPresent, ButtonLook::Normal, PagePicture::General},
    {"IDR_BTN_GENERAL_BW", Source::PageButton, IconPicture::SlotNoCardPresent, ButtonLook::BlackAndWhite, PagePicture::General},
    {"IDR_BTN_INITIALIZATION", Source::PageButton, IconPicture::SlotNoCardPresent, ButtonLook::Normal, PagePicture::Initialization},
    {"IDR_BTN_INITIALIZATION_BW", Source::PageButton, IconPicture::SlotNoCardPresent, ButtonLook::BlackAndWhite, PagePicture::Initialization},
    {"IDR_BTN_LOGGING", Source::PageButton, IconPicture::SlotNoCardPresent, ButtonLook::Normal, PagePicture::Logging},
    {"IDR_BTN_LOGGING_BW", Source::PageButton, IconPicture::SlotNoCardPresent, ButtonLook::BlackAndWhite, PagePicture::Logging},
};

// Compares names exactly, including case. The result points into the constant table, so it stays
// valid and must not be freed; callers have to handle null for an unknown or null name.
const PictureEntry *FindPicture(const char *name, const char *caller)
{
  if (name) {
    for (const PictureEntry &entry : kPictures)
      if (std::strcmp(entry.name, name) == 0) return &entry;
  }
  // A null name is replaced by a text, as building a std::string from a null pointer is undefined.
  const std::string line =
      std::string(caller) + ": no picture named \"" + (name ? name : "(null)") + "\"";
  OutputDebugStringA(line.c_str());
  return nullptr;
}

wxImage DrawPicture(const PictureEntry &entry, int appIconSize)
{
  switch (entry.source) {
    case Source::AppIcon: return DrawAppIcon(appIconSize);
    case Source::AboutBackground: return DrawAboutBackground();
    // Variants are derived from the one stored picture on each call: IDR_BTN_LOGIN_HOVER loads
    // ButtonLogin and then brightens it by 0.35.
    case Source::Icon: return MakeButtonLook(LoadIconPicture(entry.icon), entry.look);
    case Source::PageButton: return MakeButtonLook(DrawPageButtonPicture(entry.page), entry.look);
  }
  // Reached just for a source outside the enum; the loaders test the image with IsOk and return an
  // empty result.
  return wxImage();
}

wxIcon IconFromImage(const wxImage &image)
{
  wxIcon icon;
  // An invalid image must not be made into a bitmap, so the icon then stays empty and the caller
  // can test it with IsOk.
  if (image.IsOk()) icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}

}  // namespace

}  // namespace resources

wxBitmap LoadBitmapResource(const char *name)
{
  using namespace resources;
  const PictureEntry *entry = FindPicture(name, "LoadBitmapResource");
  if (!entry) return wxBitmap();
  const wxImage image = DrawPicture(*entry, kAppIconDefaultSize);
  // The same test as in IconFromImage, needed here because the bitmap is built directly from the
  // image.
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIcon LoadIconResource(const char *name)
{
  using namespace resources;
  const PictureEntry *entry = FindPicture(name, "LoadIconResource");
  if (!entry) return wxIcon();
  return IconFromImage(DrawPicture(*entry, kAppIconDefaultSize));
}

wxIconBundle LoadIconBundleResource(const char *name)
{
  using namespace resources;
  wxIconBundle bundle;
  const PictureEntry *entry = FindPicture(name, "LoadIconBundleResource");
  if (!entry) return bundle;
  // The program icon is drawn afresh at each size instead of being scaled, so its thin lines keep
  // their minimum width at 16 pixels. This branch calls DrawAppIcon itself because a table row
  // carries no size.
  if (entry->source == Source::AppIcon) {
    for (int size : kAppIconSizes) bundle.AddIcon(IconFromImage(DrawAppIcon(size)));
  } else {
    // The size passed here has no effect, since the one source that reads it took the branch
    // above; the bundle gets a single icon in the picture's own size.
    bundle.AddIcon(IconFromImage(DrawPicture(*entry, kAppIconDefaultSize)));
  }
  return bundle;
}
