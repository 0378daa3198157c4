// wxWidgets' base library is initialised once for the run: dynamic libraries and
// translations need it.
#include <gtest/gtest.h>
#include <wx/init.h>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  wxInitializer initializer;
  if (!initializer.IsOk()) return 1;
  return RUN_ALL_TESTS();
}
