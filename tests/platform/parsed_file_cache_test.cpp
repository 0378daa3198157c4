// The file cache on its own: what it keeps, when it reads again, and that it never hands out
// a version older than the file.
#include "file_versions.h"
#include "parsed_file_cache.h"
#include "system_root_fixture.h"

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::detail::ParsedFileCache;
using namespace file_versions;

// The "parsed form" is the text itself; "bad" does not parse.
std::string ParseText(const std::string &text, const std::string &path) {
  if (text == "bad") throw std::runtime_error("cannot parse " + path);
  return text;
}

class ParsedFileCacheTest : public SystemRootTest {
 protected:
  std::string File(const std::string &name = "file") const { return PathInRoot(name); }

  std::string Get(const std::string &path) {
    const auto parsed = cache_.Get(path);
    return parsed ? *parsed : "(none)";
  }

  ParsedFileCache<std::string> cache_{ParseText, 4, 1024 * 1024};
};

TEST_F(ParsedFileCacheTest, AnUnchangedFileIsParsedOnceAndSharedAfterwards) {
  WriteInPlace(File(), "first");
  WaitUntilSettled();
  const auto kept = cache_.Get(File());
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, "first");
  for (int call = 0; call < 5; ++call) EXPECT_EQ(cache_.Get(File()), kept);
  EXPECT_EQ(cache_.ParseCount(), 1u);
}

// One stat and no read: a version that keeps its stamp is taken as unchanged.
TEST_F(ParsedFileCacheTest, ASettledVersionIsNotReadAgain) {
  WriteInPlace(File(), "AAAA");
  WaitUntilSettled();
  ASSERT_EQ(Get(File()), "AAAA");
  RewriteKeepingTime(File(), "BBBB");
  EXPECT_EQ(Get(File()), "AAAA");
  EXPECT_EQ(cache_.ParseCount(), 1u);
}

TEST_F(ParsedFileCacheTest, EveryChangeOfTheStampIsSeenAtTheNextCall) {
  struct Case {
    const char *change;
    std::function<void(const std::string &path)> apply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"replaced by rename: equal size, the old time, a new inode",
       [](const std::string &path) { ReplaceKeepingTime(path, "BBBB"); }, "BBBB"},
      {"rewritten in place with another size and the old time",
       [](const std::string &path) { RewriteKeepingTime(path, "BBBBB"); }, "BBBBB"},
      {"rewritten in place with equal size, one nanosecond later",
       [](const std::string &path) {
         auto mtime = StatusOf(path).st_mtim;
         WriteInPlace(path, "BBBB");
         mtime.tv_nsec = (mtime.tv_nsec + 1) % 1000000000;
         SetModificationTime(path, mtime);
       },
       "BBBB"},
      {"removed", [](const std::string &path) { ::unlink(path.c_str()); }, "(none)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.change);
    WriteInPlace(File(), "AAAA");
    WaitUntilSettled();
    ASSERT_EQ(Get(File()), "AAAA");
    c.apply(File());
    EXPECT_EQ(Get(File()), c.expected);
  }
}

// Within the tick the version was written in, a later write may leave the same stamp. The
// reads and the rewrite all fall in that tick: a rewrite keeping the time later than that is
// no write a file system makes.
TEST_F(ParsedFileCacheTest, AFileChangedInPlaceJustAfterItWasReadIsStillSeen) {
  ASSERT_TRUE(WithinATick([&] {
    WriteInPlace(File(), "AAAA");
    ASSERT_EQ(Get(File()), "AAAA");
    const auto parses = cache_.ParseCount();
    EXPECT_EQ(Get(File()), "AAAA");
    EXPECT_EQ(cache_.ParseCount(), parses) << "an unchanged text is parsed again";
    RewriteKeepingTime(File(), "BBBB");
  }));
  EXPECT_EQ(Get(File()), "BBBB");
}

TEST_F(ParsedFileCacheTest, AReplacementWithTheSameTextIsNotParsedAgain) {
  WriteInPlace(File(), "same");
  WaitUntilSettled();
  const auto kept = cache_.Get(File());
  ASSERT_TRUE(kept);
  ReplaceKeepingTime(File(), "same");
  EXPECT_EQ(cache_.Get(File()), kept);
  EXPECT_EQ(cache_.ParseCount(), 1u);
}

TEST_F(ParsedFileCacheTest, AFileThatDoesNotParseIsNotKept) {
  WriteInPlace(File(), "bad");
  WaitUntilSettled();
  EXPECT_THROW(cache_.Get(File()), std::runtime_error);
  EXPECT_THROW(cache_.Get(File()), std::runtime_error);
  EXPECT_EQ(cache_.ParseCount(), 0u);
  ReplaceKeepingTime(File(), "good");
  EXPECT_EQ(Get(File()), "good");
}

TEST_F(ParsedFileCacheTest, AFolderInThePlaceOfTheFileIsAnErrorEveryTime) {
  ASSERT_EQ(::mkdir(File().c_str(), 0755), 0);
  EXPECT_THROW(cache_.Get(File()), std::system_error);
  EXPECT_THROW(cache_.Get(File()), std::system_error);
}

TEST_F(ParsedFileCacheTest, MoreFilesThanItKeepsEachGetTheirOwnContent) {
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f"};
  for (int round = 0; round < 3; ++round) {
    for (const auto &name : names) WriteInPlace(File(name), name + std::to_string(round));
    WaitUntilSettled();
    for (int pass = 0; pass < 2; ++pass) {
      for (const auto &name : names) EXPECT_EQ(Get(File(name)), name + std::to_string(round));
    }
  }
}

// Every reader gets a version that was written, never a mix or a stale one after the writes.
TEST_F(ParsedFileCacheTest, ThreadsShareTheCacheWhileTheFileIsReplaced) {
  constexpr int kVersions = 60;
  auto version = [](int n) { return "version " + std::to_string(1000 + n); };
  WriteInPlace(File(), version(0));
  std::atomic<bool> writing{true};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 6; ++t) {
    readers.emplace_back([&] {
      while (writing) {
        const auto parsed = cache_.Get(File());
        if (!parsed || parsed->rfind("version 1", 0) != 0 || parsed->size() != version(0).size()) ++wrong;
      }
    });
  }
  for (int n = 1; n <= kVersions; ++n) {
    ReplaceKeepingTime(File(), version(n));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  writing = false;
  for (auto &reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(Get(File()), version(kVersions));
}

}  // namespace
