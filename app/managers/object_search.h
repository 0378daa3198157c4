// The object search every manager makes for one class of objects: a count first, then the
// handles, never more than kMaxListedObjects. Managers list at most that many of a kind.
#pragma once

#include <cstddef>
#include <vector>

#include <p11-kit/pkcs11.h>

class VELDACryptoki;

constexpr std::size_t kMaxListedObjects = 10;

// The first failing CK_RV of the two searches; handles then holds none.
CK_RV FindListedObjects(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session,
                        CK_ATTRIBUTE *match, CK_ULONG matchCount,
                        std::vector<CK_OBJECT_HANDLE> &handles);
