// The login of a provider's session as the normal user before a key is used: with the PIN
// cached for the token in this process, or else with the PIN typed into the PIN dialog.
#pragma once

#include "ksp_records.h"

namespace velstor {

// 0 when the session is logged in (also when it already was). With NCRYPT_SILENT_FLAG in
// `flags` no window is shown: NTE_SILENT_CONTEXT when no cached PIN works. Otherwise
// SCARD_W_CANCELLED_BY_USER when the user cancels or another PIN dialog is open,
// NTE_INVALID_PARAMETER without a provider, NTE_INTERNAL_ERROR when the token information
// or the cache fails, NTE_NOT_FOUND when the dialog ends with a failure. A cached PIN the
// token refuses is removed from the cache at once, and the dialog asks instead.
SECURITY_STATUS Login(VELDAKSP_PROVIDER *provider, DWORD flags);

// Logs the session out (a session not logged in counts as success) and wipes the
// provider's PIN buffer. NTE_INVALID_PARAMETER without a provider or module,
// NTE_INTERNAL_ERROR when the module refuses (nothing changes then).
SECURITY_STATUS LogoutToken(VELDAKSP_PROVIDER *provider);

}  // namespace velstor
