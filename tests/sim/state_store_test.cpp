#include "simtoken/devices.h"
#include "platform/file_stamp.h"
#include "simtoken/state_store.h"
#include "temp_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

using simtest::FileText;
using simtest::TempRootTest;
using simtoken::StateFileError;
using simtoken::StateStore;

class StateStoreTest : public TempRootTest {
 protected:
  void SetUp() override
  {
    TempRootTest::SetUp();
    simtoken::CreateDeviceState(Root(), {"Reader A"}, false);
  }
  std::string StateFile() const { return root_->StateFile(); }
};

TEST_F(StateStoreTest, ForSystemRootUsesTheEnvironment)
{
  // The TempRoot constructor has set VELDA_SYSTEM_ROOT to the same folder that StateFile() uses.
  EXPECT_EQ(StateStore::ForSystemRoot().FilePath(), StateFile());
  EXPECT_TRUE(StateStore::ForSystemRoot().Exists());
}

TEST_F(StateStoreTest, UnchangedFileIsNotReadAgain)
{
  StateStore store(Root());
  ASSERT_EQ(store.Read().readers.size(), 1u);
  // Counted after the first Read, so only parses caused by the five repeats would show.
  const auto parses = store.ParseCount();
  for (int i = 0; i < 5; ++i) store.Read();
  EXPECT_EQ(store.ParseCount(), parses);
}

TEST_F(StateStoreTest, ChangeByAnotherStoreIsSeen)
{
  StateStore poller(Root());
  StateStore writer(Root());
  // Fills the poller's cache first; otherwise the first comparison below would only test an
  // initial read.
  poller.Read();
  // Same-size changes in quick succession must still be told apart.
  for (int i = 0; i < 20; ++i) {
    // Both names have eight characters, so swapping them does not alter the length of the text.
    std::string name = (i % 2) ? "Reader B" : "Reader C";
    writer.Update([&](simtoken::DeviceState &s) { s.readers[0].description = name; });
    EXPECT_EQ(poller.Read().readers[0].description, name);
  }
}

TEST_F(StateStoreTest, MissingFileIsAClearError)
{
  StateStore store(Root() + "/elsewhere");
  EXPECT_FALSE(store.Exists());
  try {
    store.Read();
    FAIL() << "no error";
  } catch (const StateFileError &e) {
    EXPECT_EQ(e.path(), Root() + "/elsewhere/devices/state.json");
    EXPECT_NE(std::string(e.what()).find(e.path()), std::string::npos);
  }
  // Update has to fail as well, not start from an empty state.
  EXPECT_THROW(store.Update([](simtoken::DeviceState &) {}), StateFileError);
}

TEST_F(StateStoreTest, CorruptFileIsAClearError)
{
  // Broken JSON, two well-formed documents that are no device state, and an empty file: all four
  // must be called corrupt.
  const char *contents[] = {"{ not json", "{}", "[1, 2]", ""};
  for (const char *text : contents) {
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the store reads it.
    std::ofstream(StateFile(), std::ios::trunc) << text;
    StateStore store(Root());
    try {
      store.Read();
      FAIL() << "accepted: " << text;
    } catch (const StateFileError &e) {
      EXPECT_EQ(e.path(), StateFile());
      EXPECT_NE(std::string(e.what()).find("corrupt"), std::string::npos);
    }
  }
}

TEST_F(StateStoreTest, FailedChangeLeavesTheFileAsItWas)
{
  StateStore store(Root());
  const std::string before = FileText(StateFile());
  EXPECT_THROW(store.Update([](simtoken::DeviceState &s) {
    // The state is changed before the throw, so a store that saved a half-done change would be
    // caught.
    s.readers.clear();
    throw simtoken::DeviceError("refused");
  }),
               simtoken::DeviceError);
  EXPECT_EQ(FileText(StateFile()), before);
  // Asked of the same store: the cleared list must not linger in its cached state either.
  EXPECT_EQ(store.Read().readers.size(), 1u);
}

TEST_F(StateStoreTest, FileIsPrivateAndHoldsNoPin)
{
  StateStore(Root()).Update([](simtoken::DeviceState &s) {
    simtoken::TokenSpec spec;
    spec.userPin = "86429753";
    simtoken::InsertNewToken(s, s.readers[0].slotId, spec);
  });
  struct stat st {};
  ASSERT_EQ(::stat(StateFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = FileText(StateFile());
  EXPECT_EQ(text.find("86429753"), std::string::npos);
  EXPECT_EQ(text.find(simtoken::kFactoryPin), std::string::npos);
}

TEST_F(StateStoreTest, CreateMakesMissingFolders)
{
  // None of the folders below the root exist yet, so the whole chain has to be made.
  const std::string nested = Root() + "/home/.local/share/velda";
  simtoken::CreateDeviceState(nested, {"R"}, false);
  EXPECT_EQ(StateStore(nested).Read().readers.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat((nested + "/devices").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(StateStoreTest, CreateRefusesToReplaceUnlessAsked)
{
  // The refusal comes from the existing file that SetUp made; the last argument is what permits
  // replacing it.
  EXPECT_THROW(simtoken::CreateDeviceState(Root(), {}, false), StateFileError);
  simtoken::CreateDeviceState(Root(), {"X", "Y"}, true);
  EXPECT_EQ(StateStore(Root()).Read().readers.size(), 2u);
}

TEST_F(StateStoreTest, ProcessesChangingAtOnceLoseNoUpdate)
{
  constexpr int kProcesses = 4;
  constexpr int kUpdates = 25;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child catches everything and leaves through _exit, reporting only by its status.
    // Returning into GoogleTest would run the rest of the test twice, and the TempRoot destructor
    // would delete the folder the other processes still use.
    if (pid == 0) {
      int status = 0;
      try {
        StateStore store(Root());
        for (int i = 0; i < kUpdates; ++i)
          store.Update([&](simtoken::DeviceState &s) { simtoken::AddReader(s, "R" + std::to_string(p)); });
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
  }
  // Collects one child per turn, in whatever order they end; the counts below are final only once
  // all four are done.
  for (int p = 0; p < kProcesses; ++p) {
    int status = 0;
    ::wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  StateStore store(Root());
  const auto &state = store.Read();
  // One reader from SetUp plus 4 * 25 added ones gives 101. Two processes that read the same state
  // before writing would leave fewer.
  EXPECT_EQ(state.readers.size(), 1u + kProcesses * kUpdates);
  // Creation counts as generation 1 and each update adds one, so this is 101 too.
  EXPECT_EQ(state.generation, 1u + kProcesses * kUpdates);
}

TEST_F(StateStoreTest, APlantedLinkInPlaceOfTheLockIsNotOpened)
{
  // The link target holds known text, so opening the lock through the link with truncation would
  // show.
  const std::string victim = Root() + "/victim";
  { std::ofstream(victim) << "kept"; }
  const std::string lock = Root() + "/devices/state.lock";
  ::unlink(lock.c_str());
  // symlink fails if the name is taken, hence the unlink before it, whose result does not matter
  // as the lock may not exist.
  ASSERT_EQ(::symlink(victim.c_str(), lock.c_str()), 0);
  const std::string before = FileText(StateFile());
  EXPECT_THROW(StateStore(Root()).Update([](simtoken::DeviceState &s) { simtoken::AddReader(s, "B"); }),
               StateFileError);
  EXPECT_EQ(FileText(victim), "kept");
  EXPECT_EQ(FileText(StateFile()), before);
}

// A process read the file at write N; writes N+1 and N+2 come from elsewhere, and N+2 gets
// the inode of N back with the same size: the modification time still tells it changed.
TEST_F(StateStoreTest, AReusedInodeOfTheSameSizeIsSeenAsAChange)
{
  StateStore reader(Root());
  ASSERT_EQ(reader.Read().readers[0].description, "Reader A");
  struct stat first {};
  ASSERT_EQ(::stat(StateFile().c_str(), &first), 0);
  const std::string kept = Root() + "/kept";
  ASSERT_EQ(::link(StateFile().c_str(), kept.c_str()), 0);  // holds inode N alive

  StateStore writer(Root());
  writer.Update([](simtoken::DeviceState &s) { s.readers[0].description = "Reader B"; });
  writer.Update([](simtoken::DeviceState &s) { s.readers[0].description = "Reader C"; });
  // The file system hands inode N back for write N+2: its content, same size, put in place.
  const std::string third = FileText(StateFile());
  { std::ofstream(kept, std::ios::trunc) << third; }
  struct stat now {};
  ASSERT_EQ(::stat(StateFile().c_str(), &now), 0);
  // Access and modification time both become those of write N+2, so the file looks as that update
  // left it and not as written by the test.
  struct timespec times[2] = {now.st_mtim, now.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, kept.c_str(), times, 0), 0);
  // The rename carries inode and times along, so the path now leads to inode N with the newest
  // content.
  ASSERT_EQ(::rename(kept.c_str(), StateFile().c_str()), 0);
  struct stat reused {};
  ASSERT_EQ(::stat(StateFile().c_str(), &reused), 0);
  // Checks the setup itself: with another inode or size, the reader could notice the change
  // without looking at the time.
  ASSERT_EQ(reused.st_ino, first.st_ino);
  ASSERT_EQ(reused.st_size, first.st_size);

  EXPECT_EQ(reader.Read().readers[0].description, "Reader C");
}

// A file stamped in the future (a clock set back, a copy from another machine) must not
// make the next version look older, or a process could keep the state it cached.
TEST_F(StateStoreTest, ANewVersionIsLaterThanAnOldOneStampedInTheFuture)
{
  struct stat old {};
  ASSERT_EQ(::stat(StateFile().c_str(), &old), 0);
  struct timespec future[2] = {old.st_mtim, old.st_mtim};
  future[0].tv_sec += 3600;
  future[1].tv_sec += 3600;
  ASSERT_EQ(::utimensat(AT_FDCWD, StateFile().c_str(), future, 0), 0);

  StateStore writer(Root());
  std::int64_t before = platform::ModificationTimeNs(old) + 3600LL * 1000000000LL;
  for (const char *name : {"Reader B", "Reader C"}) {
    writer.Update([&](simtoken::DeviceState &s) { s.readers[0].description = name; });
    struct stat now {};
    ASSERT_EQ(::stat(StateFile().c_str(), &now), 0);
    EXPECT_GT(platform::ModificationTimeNs(now), before) << name;
    before = platform::ModificationTimeNs(now);
  }
}

}  // namespace
