// The viewer library as the certificate manager loads it: libQuarnel.so's test mode records
// the bytes of each view and returns the configured code; a viewer that is not ready or a
// library that is missing never shows anything.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/managers/certificate_viewer.h"
#include "tests/platform/system_root_fixture.h"

namespace {

// The tests talk to the viewer library through files under the fixture's system root. Configure
// writes the settings, ViewCertificate runs, and Viewed reads back the bytes the library recorded.
// The settings must therefore be written before the call.
class LogicViewer : public SystemRootTest {
 protected:
  void Configure(const std::string &text) { WriteText("quarnel/test-mode.conf", text); }
  // Gives an empty vector if the file does not exist, since a stream that failed to open yields no
  // characters.
  std::vector<std::uint8_t> Viewed() {
    std::ifstream file(PathInRoot("quarnel/viewed.der"), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // The zero byte inside would expose a copy that treats the data as a terminated string.
  const std::vector<std::uint8_t> m_der{0x30, 0x03, 0x02, 0x01, 0x07, 0x00, 0xFF};
};

TEST_F(LogicViewer, GivesTheViewerTheBytesAndReturnsItsCode) {
  for (std::uint32_t code : {0u, 1223u, 5u}) {
    Configure("ready=0\nresult=" + std::to_string(code) + "\n");
    bool announced = false;
    const ViewerOutcome outcome = ViewCertificate(m_der, [&] { announced = true; });
    // Any of these result codes counts as shown; the code is passed on, not judged.
    EXPECT_TRUE(outcome.shown) << code;
    EXPECT_EQ(outcome.code, code);
    EXPECT_TRUE(announced);
    EXPECT_EQ(Viewed(), m_der);
    // Without this, the next round could pass on the bytes of the previous one.
    std::filesystem::remove(PathInRoot("quarnel/viewed.der"));
  }
}

TEST_F(LogicViewer, ANotReadyViewerShowsNothing) {
  Configure("ready=21\nresult=0\n");
  bool announced = false;
  const ViewerOutcome outcome = ViewCertificate(m_der, [&] { announced = true; });
  EXPECT_FALSE(outcome.shown);
  EXPECT_FALSE(announced);
  EXPECT_TRUE(outcome.reason.Contains("21")) << outcome.reason;
  EXPECT_FALSE(std::filesystem::exists(PathInRoot("quarnel/viewed.der")));
}

TEST_F(LogicViewer, ABrokenTestModeFileCountsAsNotReady) {
  Configure("result=maybe\n");
  const ViewerOutcome outcome = ViewCertificate(m_der, {});
  EXPECT_FALSE(outcome.shown);
  EXPECT_FALSE(outcome.reason.empty());
}

TEST_F(LogicViewer, AMissingLibraryIsReportedNotShown) {
  // The settings say ready, so the reason can only come from loading the library.
  Configure("ready=0\nresult=0\n");
  const ViewerOutcome outcome = ViewCertificate(m_der, {}, "NoSuchViewer.dll");
  EXPECT_FALSE(outcome.shown);
  EXPECT_EQ(outcome.reason, "The certificate viewer cannot be loaded.");
}

}  // namespace
