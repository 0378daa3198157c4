// The real program, started as a user starts it.
#include <sys/wait.h>

#include <filesystem>

#include "gui_test_support.h"
#include "program_process.h"
#include "settings/gormik_settings.h"

namespace guitest {
namespace {

constexpr auto kWindowTimeout = 15s;

class ProgramTest : public SystemRootTest {
 protected:
  void SetUp() override {
    SystemRootTest::SetUp();
    ASSERT_TRUE(RunSim({"--root", RootPath(), "setup"}));
    ASSERT_TRUE(RunSim({"--root", RootPath(), "add-reader", "Reader A"}));
    GORMIKSettings settings;   // no propagation program that would outlive the test
    ASSERT_TRUE(settings.SetInstallCertificate(false));
  }

  // Closes the error box of `program` and returns its exit status.
  static std::optional<int> DismissErrorBox(ProgramProcess &program) {
    EXPECT_TRUE(program.WaitForWindow("TAVLEN", kWindowTimeout));
    EXPECT_TRUE(program.CloseWindow("TAVLEN"));
    return program.WaitForExit(10s);
  }
};

TEST_F(ProgramTest, SecondInstanceOfTheUserIsRefused) {
  ProgramProcess first(TAVLEN_PATH, RootPath());
  ASSERT_TRUE(first.WaitForWindow("TAVLEN", kWindowTimeout));

  ProgramProcess second(TAVLEN_PATH, RootPath());
  // A main window would ask before closing and keep running; the error box ends it.
  const std::optional<int> status = DismissErrorBox(second);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_NE(WEXITSTATUS(*status), 0);
  EXPECT_TRUE(first.IsRunning());
}

TEST_F(ProgramTest, ProgramWithoutTheModuleShowsItsBoxAndEnds) {
  // A copy of the program in a folder where the module is not.
  const std::filesystem::path folder = std::filesystem::path(RootPath()) / "program";
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / "TAVLEN";
  std::filesystem::copy_file(TAVLEN_PATH, copy);
  std::filesystem::remove(std::filesystem::path(RootPath()) / "Windows/Temp/TAVLEN/TAVLEN.CFG");

  ProgramProcess program(copy.string(), RootPath());
  const std::optional<int> status = DismissErrorBox(program);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_NE(WEXITSTATUS(*status), 0);
  // It ended before the settings store: no configuration file was made.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(RootPath()) /
                                       "Windows/Temp/TAVLEN/TAVLEN.CFG"));
}

}  // namespace
}  // namespace guitest
