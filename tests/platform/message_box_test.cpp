/*
 * Checks that a message box becomes one line, caption then text, on standard error and in the
 * journal messagebox.log, and that the caller gets kIdOk even when the journal cannot be written.
 */
#include "platform/message_box.h"

#include "system_root_fixture.h"

namespace {

class MessageBoxTest : public SystemRootTest {};

TEST_F(MessageBoxTest, EachBoxIsOneJournalLineOfCaptionAndText) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform::MessageBoxA("First.", "halvick Error", platform::kMbOk), platform::kIdOk);
  // Each tab, newline and carriage return becomes a question mark, so the only newlines left end
  // the two lines.
  EXPECT_EQ(platform::MessageBoxA("Two\nlines\r", "Cap\ttion"), platform::kIdOk);
  const std::string shown = ::testing::internal::GetCapturedStderr();
  const std::string expected = "halvick Error: First.\nCap?tion: Two?lines?\n";
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(ReadText("messagebox.log"), expected);
}

TEST_F(MessageBoxTest, AnUnwritableJournalLeavesStandardErrorAndTheAnswer) {
  WriteText("messagebox.log/blocker", "");   // the journal's name is a folder
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(platform::MessageBoxA("Text.", "Caption"), platform::kIdOk);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Caption: Text.\n");
}

}  // namespace
