// Windows file names of libraries and programs and their names here.
#include "platform/file_names.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNamesTest, LibrariesAndProgramsGetTheirNativeNames) {
  // Only the part after the last slash changes, so dir.dll/file stays. A bare .dll or .exe also
  // stays, as no stem would be left.
  const struct {
    const char *windows;
    const char *native;
  } cases[] = {
      {"veldpkcs11.dll", "libveldpkcs11.so"},
      {"Quarnel.dll", "libQuarnel.so"},
      {"velstor.DLL", "libvelstor.so"},
      {"Ondrel.exe", "Ondrel"},
      {"TAVLENLauncher.EXE", "TAVLENLauncher"},
      {"Mixed.Exe", "Mixed"},
      {"/opt/velda/bin/veldpkcs11.dll", "/opt/velda/bin/libveldpkcs11.so"},
      {"/opt/velda/bin/Ondrel.exe", "/opt/velda/bin/Ondrel"},
      {"TAVLEN-EN.chm", "TAVLEN-EN.chm"},
      {"libveldpkcs11.so", "libveldpkcs11.so"},
      {"TAVLEN.CFG", "TAVLEN.CFG"},
      {"archive.dll.txt", "archive.dll.txt"},
      {"noext", "noext"},
      {".dll", ".dll"},
      {".exe", ".exe"},
      {"dir.dll/file", "dir.dll/file"},
      {"", ""},
  };
  for (const auto &c : cases) EXPECT_EQ(platform::NativeFileName(c.windows), c.native) << c.windows;
}

}  // namespace
