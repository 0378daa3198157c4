// The small pictures kept pixel by pixel (16 x 16, transparent where nothing is drawn).
#pragma once

#include <wx/image.h>

namespace resources {

enum class IconPicture {
  SlotNoCardPresent,
  SlotCardPresent,
  SlotUnknown,
  SlotError,
  ButtonLogin,
  ButtonChangeUserPin,
  ButtonRenameToken,
  ButtonUnlockUserPin,
  CryptoCertificate,
  CryptoKey,
};

// With an alpha channel in place of the stored mask.
wxImage LoadIconPicture(IconPicture picture);

}  // namespace resources
