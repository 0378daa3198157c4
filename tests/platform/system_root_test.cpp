// Where the system root is, and the machine facts kept in it.
#include "system_root_fixture.h"

#include <stdexcept>

namespace {

using platform::LoadMachineFacts;
using platform::MachineFacts;
using platform::SaveMachineFacts;
using platform::SystemRoot;

using SystemRootFolderTest = SystemRootTest;

TEST_F(SystemRootFolderTest, TheVariableNamesTheRoot) {
  EXPECT_EQ(SystemRoot(), root_);
  // Trailing slashes are dropped, so paths built from the root have a single separator.
  ASSERT_EQ(::setenv("VELDA_SYSTEM_ROOT", (root_ + "//").c_str(), 1), 0);
  EXPECT_EQ(SystemRoot(), root_);
}

TEST_F(SystemRootFolderTest, WithoutTheVariableTheRootIsInTheHomeFolder) {
  const char *oldHome = std::getenv("HOME");
  // The text is copied because setenv may invalidate the pointer from getenv. After this, oldHome
  // serves only to tell whether HOME was set.
  const std::string savedHome = oldHome ? oldHome : "";
  ::unsetenv("VELDA_SYSTEM_ROOT");
  ASSERT_EQ(::setenv("HOME", root_.c_str(), 1), 0);
  EXPECT_EQ(SystemRoot(), root_ + "/.local/share/velda");
  ASSERT_EQ(::setenv("VELDA_SYSTEM_ROOT", "", 1), 0);  // empty counts as unset
  EXPECT_EQ(SystemRoot(), root_ + "/.local/share/velda");
  // The environment belongs to the whole process, so HOME must be put back for the tests that run
  // later.
  if (oldHome) {
    ::setenv("HOME", savedHome.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

using MachineFactsTest = SystemRootTest;

TEST_F(MachineFactsTest, AMissingFileMeansTheDefaults) {
  const auto facts = LoadMachineFacts();
  EXPECT_TRUE(facts.is64Bit);
  EXPECT_TRUE(facts.isVersion60Sp1OrLater);
  EXPECT_TRUE(facts.isAdministrator);
}

TEST_F(MachineFactsTest, EveryCombinationReadsBack) {
  // Three flags give eight combinations, one bit for each. For example, 5 is binary 101: 64-bit
  // and administrator on, version off. Flags swapped between saving and loading would show up in
  // such a mixed case.
  for (int bits = 0; bits < 8; ++bits) {
    SCOPED_TRACE(bits);
    MachineFacts saved;
    saved.is64Bit = (bits & 1) != 0;
    saved.isVersion60Sp1OrLater = (bits & 2) != 0;
    saved.isAdministrator = (bits & 4) != 0;
    ASSERT_TRUE(SaveMachineFacts(saved));
    const auto loaded = LoadMachineFacts();
    EXPECT_EQ(loaded.is64Bit, saved.is64Bit);
    EXPECT_EQ(loaded.isVersion60Sp1OrLater, saved.isVersion60Sp1OrLater);
    EXPECT_EQ(loaded.isAdministrator, saved.isAdministrator);
  }
}

TEST_F(MachineFactsTest, TheFileIsReadableTextAndReplacedWhole) {
  MachineFacts facts;
  facts.isAdministrator = false;
  ASSERT_TRUE(SaveMachineFacts(facts));
  // The same object is saved again, so the second file has 64-bit and administrator off and the
  // version on.
  facts.is64Bit = false;
  ASSERT_TRUE(SaveMachineFacts(facts));
  const auto text = ReadText("machine.conf");
  // The leading line break requires the first key to start a line of its own, with something
  // before it. The three keys must follow one another in this order.
  EXPECT_NE(text.find("\nis64bit=0\nversion60sp1=1\nadministrator=0\n"), std::string::npos) << text;
  // The first save wrote is64bit=1. Finding it now would mean that the second save had added to
  // the file instead of replacing it.
  EXPECT_EQ(text.find("is64bit=1"), std::string::npos) << text;
  std::size_t entries = 0;
  for (const auto &entry : std::filesystem::directory_iterator(root_)) {
    ++entries;
    EXPECT_EQ(entry.path().filename(), "machine.conf");
  }
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST_F(MachineFactsTest, AHandWrittenFileIsRead) {
  // Covers what an editor or a person may produce: Windows line ends, a comment, an empty line,
  // spaces around the key and the value, and keys in another order.
  WriteText("machine.conf", "# the test machine\r\n\r\n  administrator = 0 \r\nis64bit=0\r\n");
  const auto facts = LoadMachineFacts();
  EXPECT_FALSE(facts.is64Bit);
  EXPECT_TRUE(facts.isVersion60Sp1OrLater);  // not given: the default
  EXPECT_FALSE(facts.isAdministrator);
}

TEST_F(MachineFactsTest, ACorruptFileIsAnErrorNamingTheFileAndLine) {
  const struct {
    const char *text;
    const char *line;
  } cases[] = {
      {"is64bit=yes\n", "line 1"},
      {"is64bit=1\nnonsense\n", "line 2"},
      {"# comment\ncolour=1\n", "line 2"},
      {"administrator=\n", "line 1"},
      {"is64bit=10\n", "line 1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    WriteText("machine.conf", c.text);
    try {
      LoadMachineFacts();
      // Reached only if the load returned. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &error) {
      const std::string message = error.what();
      // The message must hold the full path, as the root differs from one setup to the next.
      EXPECT_NE(message.find(PathInRoot("machine.conf")), std::string::npos) << message;
      EXPECT_NE(message.find(c.line), std::string::npos) << message;
    }
  }
}

TEST_F(MachineFactsTest, SavingCreatesTheRootAndReportsFailure) {
  ASSERT_EQ(::setenv("VELDA_SYSTEM_ROOT", (root_ + "/new/root").c_str(), 1), 0);
  // Neither "new" nor "new/root" exists yet, so saving has to create more than one level.
  EXPECT_TRUE(SaveMachineFacts(MachineFacts{}));
  EXPECT_TRUE(ExistsInRoot("new/root/machine.conf"));

  WriteText("plain-file", "x");
  // A plain file stands where a parent folder is needed, so the root cannot be created. Saving
  // reports this by returning false and does not throw.
  ASSERT_EQ(::setenv("VELDA_SYSTEM_ROOT", (root_ + "/plain-file/root").c_str(), 1), 0);
  EXPECT_FALSE(SaveMachineFacts(MachineFacts{}));
}

}  // namespace
