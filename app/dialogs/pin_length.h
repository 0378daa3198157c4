// The longest new PIN a dialog may take: one that the token stores, the login dialog lets
// the user type again, and the module wrapper can pass on.
#pragma once

#include <p11-kit/pkcs11.h>

// The wrapper's login and unblock buffers hold 16 characters; SetPIN's hold 32, so the
// login is the narrow one.
constexpr int kWrapperPinLength = 16;

// The smallest of the three; a token maximum beyond any int (CK_UNAVAILABLE_INFORMATION)
// leaves the other two to decide. Negative limits count as 0.
int CapNewPinLength(CK_ULONG tokenMax, int loginMax, int wrapperMax = kWrapperPinLength);
