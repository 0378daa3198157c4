// The longest new PIN a dialog may take: one that the token stores, the login dialog lets
// the user type again, and the module wrapper can pass on.
#pragma once

#include <algorithm>

#include <p11-kit/pkcs11.h>

#include "token/veld_cryptoki.h"

// A new PIN is set through SetPIN or the unblock and typed again at the login; the
// narrowest of their buffers decides.
constexpr int kWrapperPinLength = static_cast<int>(
    std::min({VELDACryptoki::kLoginPinBytes, VELDACryptoki::kUnblockPinBytes,
              VELDACryptoki::kSetPinBytes}));

// The smallest of the three; a token maximum beyond any int (CK_UNAVAILABLE_INFORMATION)
// leaves the other two to decide. Negative limits count as 0.
int CapNewPinLength(CK_ULONG tokenMax, int loginMax, int wrapperMax = kWrapperPinLength);
