/*
 * Feeds configuration text to the settings reader and checks the two switches it returns, install
 * and remove. Most of the cases go through a string stream, where line ends, blanks and order can
 * be set exactly. The rest go through the file entry point, which must fall back to both switches
 * on when the path is missing or names something other than a regular file.
 */
#include "launcher/launch_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Case {
  const char *name;
  std::string file;
  bool install;
  bool remove;
};

// Lines from elsewhere end in CR LF; those of this platform in LF.
std::string Lines(std::initializer_list<const char *> lines, const char *end) {
  std::string text;
  for (const char *line : lines) text += std::string(line) + end;
  return text;
}

// The first line holding the installation key ends the scan, and the line directly after it
// decides removal. A switch goes off only on an exact match: "BoolInstallCertificate=0 " with its
// trailing blank leaves installation on, yet the next line still turns removal off. With "=0\r"
// before CR LF, one CR remains after the other is dropped, so both stay on.
TEST(LaunchSettings, TheInstallationLineAndTheOneAfterItDecide) {
  const Case cases[] = {
      {"install off LF", Lines({"A=1", "BoolInstallCertificate=0", "BoolRemoveCertificate=1"}, "\n"), false, true},
      {"install off CRLF", Lines({"A=1", "BoolInstallCertificate=0", "BoolRemoveCertificate=0"}, "\r\n"), false, false},
      {"remove off LF", Lines({"BoolInstallCertificate=1", "BoolRemoveCertificate=0", "Z=1"}, "\n"), true, false},
      {"remove off CRLF", Lines({"BoolInstallCertificate=1", "BoolRemoveCertificate=0", "Z=1"}, "\r\n"), true, false},
      {"both on", Lines({"BoolInstallCertificate=1", "BoolRemoveCertificate=1"}, "\n"), true, true},
      {"remove off elsewhere", Lines({"BoolRemoveCertificate=0", "BoolInstallCertificate=1", "X=0"}, "\n"), true, true},
      {"install line last", Lines({"X=1", "BoolInstallCertificate=1"}, "\n"), true, true},
      {"install line last without end", "BoolInstallCertificate=0", false, true},
      {"remove line without end", "BoolInstallCertificate=1\nBoolRemoveCertificate=0", true, false},
      {"first holder of the key ends the scan",
       Lines({" BoolInstallCertificate=1", "BoolInstallCertificate=0", "BoolRemoveCertificate=0"}, "\n"), true, true},
      {"a blank after the value", Lines({"BoolInstallCertificate=0 ", "BoolRemoveCertificate=0"}, "\n"), true, false},
      {"case counts", Lines({"boolinstallcertificate=0", "BoolInstallCertificate=1", "boolremovecertificate=0"}, "\n"), true, true},
      {"only one CR is dropped", Lines({"BoolInstallCertificate=0\r", "BoolRemoveCertificate=0\r"}, "\r\n"), true, true},
      {"no key at all", Lines({"A=0", "B=0"}, "\n"), true, true},
      {"empty file", "", true, true},
  };
  for (const Case &c : cases) {
    // A new stream per case, so no read position or end-of-file state carries over.
    std::istringstream in(c.file);
    const halvick::LaunchSettings settings = halvick::ReadLaunchSettings(in);
    EXPECT_EQ(settings.install, c.install) << c.name;
    EXPECT_EQ(settings.remove, c.remove) << c.name;
  }
}

// The result matches that of an empty file: without a readable setting, both actions stay on.
TEST(LaunchSettings, AMissingFileLeavesBothOn) {
  const halvick::LaunchSettings settings =
      halvick::ReadLaunchSettingsFile("/nonexistent/velda/TAVLEN.CFG");
  EXPECT_TRUE(settings.install);
  EXPECT_TRUE(settings.remove);
}

// What stands in the file's place decides nothing unless it is a regular file: a FIFO or a
// device is read as a missing file, at once.
TEST(LaunchSettings, OnlyARegularFileIsRead) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/velda-launcher-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string regular = folder + "/regular.cfg";
  // The unnamed stream is destroyed at the end of this statement, so the bytes are flushed and the
  // file closed before it is read.
  std::ofstream(regular) << "BoolInstallCertificate=0\nBoolRemoveCertificate=0\n";
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never ends or
  // yields a newline. A reader that skipped the file type check would hang here instead of failing
  // an expectation.
  ASSERT_EQ(::mkfifo((folder + "/fifo.cfg").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (folder + "/zero.cfg").c_str()), 0);
  // A link is judged by its target, so this one must give the same settings as the regular file.
  ASSERT_EQ(::symlink(regular.c_str(), (folder + "/link.cfg").c_str()), 0);

  const struct {
    const char *name;
    // One flag serves both expectations, since the regular file turns both switches off and the
    // fallback leaves both on.
    bool install;
  } files[] = {{"regular.cfg", false}, {"link.cfg", false}, {"fifo.cfg", true}, {"zero.cfg", true}};
  for (const auto &file : files) {
    const halvick::LaunchSettings settings = halvick::ReadLaunchSettingsFile(folder + "/" + file.name);
    EXPECT_EQ(settings.install, file.install) << file.name;
    EXPECT_EQ(settings.remove, file.install) << file.name;
  }
  // Removes the links themselves and leaves their targets, such as /dev/zero, alone.
  std::filesystem::remove_all(folder);
}

}  // namespace

