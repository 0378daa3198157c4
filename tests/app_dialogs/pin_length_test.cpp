#include "app/dialogs/pin_length.h"

#include <gtest/gtest.h>

namespace {

struct CapCase {
  CK_ULONG tokenMax;
  int loginMax;
  int wrapperMax;
  int expected;
};

TEST(CapNewPinLength, TakesTheSmallestLimit)
{
  const CapCase cases[] = {
      {32, 16, 16, 16},                            // the token allows more than can be typed
      {32, 8, 16, 8},                              // a model whose login takes 8
      {12, 16, 16, 12},                            // the token's own maximum
      {0, 16, 16, 0},
      {CK_UNAVAILABLE_INFORMATION, 16, 16, 16},    // no maximum reported
      {0x100000010UL, 16, 16, 16},                 // beyond 32 bits
      {20, 16, 12, 12},
      {20, -1, 16, 0},
  };
  for (const CapCase &c : cases) {
    SCOPED_TRACE(c.tokenMax);
    EXPECT_EQ(CapNewPinLength(c.tokenMax, c.loginMax, c.wrapperMax), c.expected);
  }
}

TEST(CapNewPinLength, WrapperDefaultIsTheLoginBuffer)
{
  EXPECT_EQ(CapNewPinLength(64, 100), kWrapperPinLength);
  EXPECT_EQ(kWrapperPinLength, 16);
}

}  // namespace
