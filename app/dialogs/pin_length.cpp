/*
 * Takes the smallest of three limits, comparing unsigned so a huge token maximum never narrows.
 */
#include "app/dialogs/pin_length.h"

#include <algorithm>

int CapNewPinLength(CK_ULONG tokenMax, int loginMax, int wrapperMax)
{
  const int others = std::max(0, std::min(loginMax, wrapperMax));
  if (tokenMax < static_cast<CK_ULONG>(others)) return static_cast<int>(tokenMax);
  return others;
}
