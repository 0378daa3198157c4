// One look at each file per scope: inside it a file is checked once, after it the next call
// sees every change; a write through the cache's owner and other threads' scopes are apart.
#include "file_versions.h"
#include "parsed_file_cache.h"
#include "system_root_fixture.h"

#include "platform/file_check_scope.h"

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::FileCheckScope;
using platform::detail::ParsedFileCache;
using namespace file_versions;

std::string ParseText(const std::string &text, const std::string &) { return text; }

class FileCheckScopeTest : public SystemRootTest {
 protected:
  void SetUp() override {
    SystemRootTest::SetUp();
    WriteInPlace(File(), "AAAA");
    WaitUntilSettled();
  }

  std::string File() const { return PathInRoot("file"); }

  std::string Get() {
    const auto parsed = cache_.Get(File());
    return parsed ? *parsed : "(none)";
  }

  ParsedFileCache<std::string> cache_{ParseText, 4, 1024 * 1024};
};

TEST(FileCheckScopeIds, EachOutermostScopeHasItsOwnIdAndNestedOnesShareIt) {
  EXPECT_EQ(FileCheckScope::Current(), 0u);
  std::uint64_t first = 0;
  {
    const FileCheckScope outer;
    first = FileCheckScope::Current();
    EXPECT_NE(first, 0u);
    {
      const FileCheckScope inner;
      EXPECT_EQ(FileCheckScope::Current(), first);
    }
    EXPECT_EQ(FileCheckScope::Current(), first) << "the inner scope ended the outer one";
  }
  EXPECT_EQ(FileCheckScope::Current(), 0u);
  const FileCheckScope next;
  EXPECT_NE(FileCheckScope::Current(), first);
}

// Each change below is one a stat sees; inside the scope it waits for the scope's end.
TEST_F(FileCheckScopeTest, AChangeDuringAScopeIsSeenByTheFirstCallAfterIt) {
  struct Case {
    const char *change;
    std::function<void(const std::string &path)> apply;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"replaced by rename with equal size and the old time",
       [](const std::string &path) { ReplaceKeepingTime(path, "BBBB"); }, "BBBB"},
      {"rewritten in place with another size",
       [](const std::string &path) { WriteInPlace(path, "BBBBBB"); }, "BBBBBB"},
      {"removed", [](const std::string &path) { ::unlink(path.c_str()); }, "(none)"},
  };
  // Read before: the scope's first look is a stat that finds the kept version unchanged;
  // else it is a read of a version the cache does not have.
  for (const bool readBefore : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.change) + (readBefore ? ", kept before the scope" : ""));
      WriteInPlace(File(), "AAAA");
      WaitUntilSettled();
      if (readBefore) {
        ASSERT_EQ(Get(), "AAAA");
      }
      {
        const FileCheckScope scope;
        ASSERT_EQ(Get(), "AAAA");
        c.apply(File());
        EXPECT_EQ(Get(), "AAAA") << "the scope looked at the file twice";
        {
          const FileCheckScope nested;
          EXPECT_EQ(Get(), "AAAA") << "a nested scope looked again";
        }
        EXPECT_EQ(Get(), "AAAA");
      }
      EXPECT_EQ(Get(), c.expected);
    }
  }
}

TEST_F(FileCheckScopeTest, OutsideAScopeEveryCallLooks) {
  ASSERT_EQ(Get(), "AAAA");
  ReplaceKeepingTime(File(), "BBBB");
  EXPECT_EQ(Get(), "BBBB");
}

TEST_F(FileCheckScopeTest, AForgottenCheckIsLookedAtAgainInTheSameScope) {
  const FileCheckScope scope;
  ASSERT_EQ(Get(), "AAAA");
  {
    const platform::detail::ForgottenCheck<std::string> forget(cache_, File());
    ReplaceKeepingTime(File(), "BBBB");
  }
  EXPECT_EQ(Get(), "BBBB");
  EXPECT_EQ(cache_.ParseCount(), 2u);
}

// A thread's scope says nothing of what another thread has looked at.
TEST_F(FileCheckScopeTest, AnotherThreadsScopeLooksForItself) {
  const FileCheckScope scope;
  ASSERT_EQ(Get(), "AAAA");
  ReplaceKeepingTime(File(), "BBBB");
  std::optional<std::string> seen;
  std::thread([&] {
    const FileCheckScope own;
    const auto parsed = cache_.Get(File());
    seen = parsed ? *parsed : "(none)";
  }).join();
  EXPECT_EQ(seen, "BBBB");
  std::thread([&] { seen = *cache_.Get(File()); }).join();
  EXPECT_EQ(seen, "BBBB");
}

// The first look in a scope is the ordinary one: a version not settled yet is read again.
TEST_F(FileCheckScopeTest, TheFirstCallOfAScopeSeesAChangeMadeJustBefore) {
  ASSERT_EQ(Get(), "AAAA");
  ReplaceKeepingTime(File(), "BBBB");
  const FileCheckScope scope;
  EXPECT_EQ(Get(), "BBBB");
}

}  // namespace
