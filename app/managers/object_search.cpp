#include "app/managers/object_search.h"

#include <algorithm>

#include "token/veld_cryptoki.h"

CK_RV FindListedObjects(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                        CK_ATTRIBUTE *match, CK_ULONG matchCount,
                        std::vector<CK_OBJECT_HANDLE> &handles) {
  handles.clear();
  CK_ULONG count = 0;
  CK_RV rv = cryptoki.FindObjects(session, match, matchCount, nullptr, kMaxListedObjects, &count);
  if (rv != CKR_OK || count == 0) return rv;
  handles.assign(kMaxListedObjects, CK_INVALID_HANDLE);
  count = 0;
  rv = cryptoki.FindObjects(session, match, matchCount, handles.data(), kMaxListedObjects, &count);
  // Never more than asked for, whatever the module wrote.
  handles.resize(rv == CKR_OK ? std::min<CK_ULONG>(count, kMaxListedObjects) : 0);
  return rv;
}
