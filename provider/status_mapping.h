// PKCS#11 return values as Windows statuses.
#pragma once

#include "platform/cng_key_storage.h"

#include <p11-kit/pkcs11.h>

namespace velstor {

SECURITY_STATUS CkrToSecurityStatus(CK_RV rv);
// The status of a failed open of the Windows algorithm provider.
SECURITY_STATUS NtStatusToSecurityStatus(NTSTATUS status);

}  // namespace velstor
