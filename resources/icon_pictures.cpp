/*
 * Turns an IconPicture value into a wxImage built from pixel data compiled into the program, so no
 * file is read at run time. A switch picks the XPM array, and the loader parses it and replaces
 * its mask with an alpha channel.
 */
#include "resources/icon_pictures.h"

#include "resources/icons/btn_change_user_pin.xpm"
#include "resources/icons/btn_login.xpm"
#include "resources/icons/btn_rename_token.xpm"
#include "resources/icons/btn_unlock_user_pin.xpm"
#include "resources/icons/crypto_certificate.xpm"
#include "resources/icons/crypto_key.xpm"
#include "resources/icons/slot_card_present.xpm"
#include "resources/icons/slot_error.xpm"
#include "resources/icons/slot_no_card_present.xpm"
#include "resources/icons/slot_unknown.xpm"

namespace resources {

namespace {

const char *const *PixelsOf(IconPicture picture)
{
  switch (picture) {
    case IconPicture::SlotNoCardPresent: return slot_no_card_present_xpm;
    case IconPicture::SlotCardPresent: return slot_card_present_xpm;
    case IconPicture::SlotUnknown: return slot_unknown_xpm;
    case IconPicture::SlotError: return slot_error_xpm;
    case IconPicture::ButtonLogin: return btn_login_xpm;
    case IconPicture::ButtonChangeUserPin: return btn_change_user_pin_xpm;
    case IconPicture::ButtonRenameToken: return btn_rename_token_xpm;
    case IconPicture::ButtonUnlockUserPin: return btn_unlock_user_pin_xpm;
    case IconPicture::CryptoCertificate: return crypto_certificate_xpm;
    case IconPicture::CryptoKey: return crypto_key_xpm;
  }
  // A new enum value without a case above ends here and loads as an invalid image.
  return nullptr;
}

}  // namespace

wxImage LoadIconPicture(IconPicture picture)
{
  const char *const *pixels = PixelsOf(picture);
  // Null must not reach the XPM constructor, which reads its argument as an array of text lines.
  if (!pixels) return wxImage();
  wxImage image(pixels);
  // Alpha rather than a mask colour, so that the derived looks cannot disturb transparency.
  if (image.IsOk()) image.InitAlpha();
  return image;
}

}  // namespace resources
