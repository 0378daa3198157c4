// Debug output: to a sink of the caller's, else to the file $VELDA_DEBUG_OUTPUT names.
#include "system_root_fixture.h"

#include "platform/debug_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

namespace {

// Sends texts through OutputDebugStringA and OutputDebugStringW and checks where they arrive. The
// sink and the environment variable are both state of the whole process, and a change to either
// takes effect from the next text on. A sink receives each text as it was passed, while a file
// receives one line per text. LinesOf splits such a file again so that it can be compared with the
// texts sent.
class DebugOutputTest : public SystemRootTest {
 protected:
  // A sink or variable left behind would redirect the output of later tests. The sinks here also
  // hold references to locals of the test body, which are gone by now.
  void TearDown() override {
    platform::SetDebugOutputSink(nullptr);
    ::unsetenv("VELDA_DEBUG_OUTPUT");
    SystemRootTest::TearDown();
  }
};

// Cuts at each line end and leaves it out: "a\nb\n" gives a and b, with start at 4, the size of
// the text. A rest without a line end is not returned but fails the check, and an empty text gives
// no lines.
std::vector<std::string> LinesOf(const std::string &text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(start, text.size()) << "the last line has no line end";
  return lines;
}

TEST_F(DebugOutputTest, ASinkGetsEveryTextAsUtf8) {
  std::vector<std::string> texts;
  const auto previous = platform::SetDebugOutputSink([&texts](const std::string &text) { texts.push_back(text); });
  EXPECT_FALSE(previous);
  OutputDebugStringA("plain");
  // The pair D83D DE00 is one character, U+1F600, and must become one sequence of four bytes
  // rather than two of three.
  OutputDebugStringW(u"Gr\u00FC\u00DFe \xD83D\xDE00");
  OutputDebugStringA(nullptr);
  OutputDebugStringW(nullptr);
  OutputDebugStringA("");
  // Five calls leave three entries: the two null texts are dropped, the empty one is delivered.
  // The literal is split after \x9F because the e that follows would be read as another hex digit.
  EXPECT_EQ(texts, (std::vector<std::string>{"plain", "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80", ""}));

  const auto mine = platform::SetDebugOutputSink(nullptr);
  EXPECT_TRUE(mine);  // handed back, so a caller can put it back later
  OutputDebugStringA("after");
  EXPECT_EQ(texts.size(), 3u);
}

TEST_F(DebugOutputTest, TheDefaultWritesOneLinePerTextToTheNamedFile) {
  const auto file = PathInRoot("debug.txt");
  // Neither a sink nor a file is set yet, so this text is lost; it must not turn up in the file
  // later.
  OutputDebugStringA("before the variable is set");
  ASSERT_EQ(::setenv("VELDA_DEBUG_OUTPUT", file.c_str(), 1), 0);
  OutputDebugStringA("one");
  // This text brings its own line end, which must not be doubled, while the other two get one
  // added.
  OutputDebugStringW(u"two\n");
  OutputDebugStringA("three");
  EXPECT_EQ(ReadText("debug.txt"), "one\ntwo\nthree\n");
}

TEST_F(DebugOutputTest, SomeoneListensExactlyWhileATextWouldGoSomewhere) {
  ::unsetenv("VELDA_DEBUG_OUTPUT");
  EXPECT_FALSE(platform::DebugOutputListened());
  ::setenv("VELDA_DEBUG_OUTPUT", "", 1);
  EXPECT_FALSE(platform::DebugOutputListened()) << "an empty variable names no file";
  ::setenv("VELDA_DEBUG_OUTPUT", PathInRoot("debug.txt").c_str(), 1);
  EXPECT_TRUE(platform::DebugOutputListened());
  ::setenv("VELDA_DEBUG_OUTPUT", "-", 1);
  EXPECT_TRUE(platform::DebugOutputListened());
  ::unsetenv("VELDA_DEBUG_OUTPUT");
  platform::SetDebugOutputSink([](const std::string &) {});
  EXPECT_TRUE(platform::DebugOutputListened());
  platform::SetDebugOutputSink(nullptr);
  EXPECT_FALSE(platform::DebugOutputListened());
}

TEST_F(DebugOutputTest, ADashMeansStandardError) {
  const auto file = PathInRoot("stderr.txt");
  // The duplicate keeps the real standard error open while its descriptor points to the file, so
  // that it can be put back for the rest of the program.
  const int saved = ::dup(STDERR_FILENO);
  const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(saved, 0);
  ASSERT_GE(target, 0);
  ::dup2(target, STDERR_FILENO);
  ::setenv("VELDA_DEBUG_OUTPUT", "-", 1);
  OutputDebugStringA("to standard error");
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(target);
  EXPECT_EQ(ReadText("stderr.txt"), "to standard error\n");
}

TEST_F(DebugOutputTest, TextsFromManyThreadsStayWhole) {
  constexpr int kThreads = 8, kTexts = 200;
  ASSERT_EQ(::setenv("VELDA_DEBUG_OUTPUT", PathInRoot("threads.txt").c_str(), 1), 0);
  std::vector<std::string> sinkTexts;  // not thread-safe itself: the sink is called one at a time
  auto run = [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value, because the loop changes it while the threads already started
      // still read it.
      threads.emplace_back([t] {
        for (int i = 0; i < kTexts; ++i) {
          OutputDebugStringA(("thread " + std::to_string(t) + " text " + std::to_string(i) +
                              " with some length to it").c_str());
        }
      });
    }
    for (auto &thread : threads) thread.join();
  };
  run();
  // The variable stays set, so the sink must take precedence: if the second run also reached the
  // file, it would hold 3200 lines instead of 8 * 200 = 1600.
  platform::SetDebugOutputSink([&sinkTexts](const std::string &text) { sinkTexts.push_back(text); });
  run();

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kTexts; ++i) {
      expected.insert("thread " + std::to_string(t) + " text " + std::to_string(i) + " with some length to it");
    }
  }
  const auto lines = LinesOf(ReadText("threads.txt"));
  // The sizes are compared as well as the sets, because a set merges duplicates and would hide a
  // text written twice.
  EXPECT_EQ(lines.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()), expected);
  EXPECT_EQ(sinkTexts.size(), expected.size());
  EXPECT_EQ(std::set<std::string>(sinkTexts.begin(), sinkTexts.end()), expected);
}

TEST_F(DebugOutputTest, APlantedLinkIsNotWrittenThrough) {
  WriteText("victim", "kept");
  ASSERT_EQ(::symlink(PathInRoot("victim").c_str(), PathInRoot("debug.txt").c_str()), 0);
  ASSERT_EQ(::symlink(PathInRoot("created").c_str(), PathInRoot("dangling.txt").c_str()), 0);
  for (const char *name : {"debug.txt", "dangling.txt"}) {
    ASSERT_EQ(::setenv("VELDA_DEBUG_OUTPUT", PathInRoot(name).c_str(), 1), 0);
    OutputDebugStringA("dropped");
  }
  EXPECT_EQ(ReadText("victim"), "kept");
  EXPECT_FALSE(ExistsInRoot("created"));
}

TEST_F(DebugOutputTest, ANewFileGetsItsModeWhateverTheUmask) {
  // A umask of 0 takes nothing away, so a file created with a wider mode such as 0666 would show.
  const mode_t previous = ::umask(0);
  ASSERT_EQ(::setenv("VELDA_DEBUG_OUTPUT", PathInRoot("debug.txt").c_str(), 1), 0);
  OutputDebugStringA("one");
  ::umask(previous);
  struct stat st {};
  ASSERT_EQ(::stat(PathInRoot("debug.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
