// Atomic replacement: the file changes whole or not at all, and nothing else is left behind.
#include "flush_seam.h"
#include "scoped_umask.h"
#include "system_root_fixture.h"

#include "platform/replace_file.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;
using platform::ReplaceFailure;
using platform::ReplaceStep;
using platform::UniqueFd;

class ReplaceFileTest : public SystemRootTest {
 protected:
  // Lists one folder without descending. Comparing the full list with the expected names also
  // catches a temporary file that was left behind.
  std::vector<std::string> Entries(const std::string &relative = "") const {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(PathInRoot(relative))) {
      names.push_back(entry.path().filename().string());
    }
    // The order of a directory_iterator is unspecified; sorting makes the list comparable and lets
    // a test rely on which name is last.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The caller owns the descriptor. O_DIRECTORY makes the open fail if the path is anything but a
  // folder.
  UniqueFd OpenRoot() const { return UniqueFd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY)); }
};

// st_mode also holds the file type; the mask keeps the permission, setuid, setgid and sticky bits,
// so 0100644 becomes 0644. stat follows links, so for a link this is the mode of its target.
mode_t ModeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST_F(ReplaceFileTest, TheFileGetsTheNewContentAndExactlyTheModeAskedFor) {
  WriteText("facts", "old");
  // Under this umask a file merely created with 0644 would end up as 0644 & ~077 = 0600. The
  // expected 0644 therefore needs the mode to be set apart from the creation.
  const ScopedUmask mask(077);
  // The result is a failure description that converts to false when there is none, so EXPECT_FALSE
  // means success.
  EXPECT_FALSE(platform::ReplaceFile(PathInRoot("facts"), "new content", 0644));
  EXPECT_EQ(ReadText("facts"), "new content");
  EXPECT_EQ(ModeOf(PathInRoot("facts")), 0644u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"facts"});
}

TEST_F(ReplaceFileTest, AMissingFileIsCreated) {
  const UniqueFd folder = OpenRoot();
  ASSERT_TRUE(folder);
  EXPECT_FALSE(platform::ReplaceFileAt(folder.Get(), "fresh", "text", 0600));
  EXPECT_EQ(ReadText("fresh"), "text");
  EXPECT_EQ(ModeOf(PathInRoot("fresh")), 0600u);
}

TEST_F(ReplaceFileTest, ALinkInPlaceOfTheFileIsReplacedNotFollowed) {
  WriteText("outside", "keep");
  // Writing through the link would change "outside". A rename puts the new file where the link
  // itself was, which leaves the target alone.
  ASSERT_EQ(::symlink(PathInRoot("outside").c_str(), PathInRoot("file").c_str()), 0);
  const UniqueFd folder = OpenRoot();
  EXPECT_FALSE(platform::ReplaceFileAt(folder.Get(), "file", "new", 0600));
  EXPECT_EQ(ReadText("outside"), "keep");
  EXPECT_FALSE(fs::is_symlink(PathInRoot("file")));
  EXPECT_EQ(ReadText("file"), "new");
}

TEST_F(ReplaceFileTest, TheFolderIsNotLookedUpAgain) {
  WriteText("config/file", "old");
  const UniqueFd folder(::open(PathInRoot("config").c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_TRUE(folder);
  // From here on the path "config" leads to "elsewhere", while the descriptor still refers to the
  // folder now called "moved". A replacement that went by the path would put the file into the
  // wrong folder.
  fs::rename(PathInRoot("config"), PathInRoot("moved"));
  fs::create_directory(PathInRoot("elsewhere"));
  fs::create_directory_symlink(PathInRoot("elsewhere"), PathInRoot("config"));
  EXPECT_FALSE(platform::ReplaceFileAt(folder.Get(), "file", "new", 0600));
  EXPECT_EQ(ReadText("moved/file"), "new");
  EXPECT_TRUE(fs::is_empty(PathInRoot("elsewhere")));
}

TEST_F(ReplaceFileTest, ThePreparationSeesTheWrittenTemporaryFileBeforeTheRename) {
  WriteText("file", "old");
  std::string seenName;
  const auto failure = platform::ReplaceFile(
      PathInRoot("file"), "twelve bytes", 0600, [&](int fd, const std::string &temporaryName) {
        seenName = temporaryName;
        struct stat st {};
        // A failed ASSERT returns from the lambda only, so the replacement would go on.
        ASSERT_EQ(::fstat(fd, &st), 0);
        // "twelve bytes" is 12 characters long. The size from the descriptor and the text read
        // back by name both show that the content has left the writer's own buffers before the
        // preparation runs.
        EXPECT_EQ(st.st_size, 12);
        EXPECT_EQ(ReadText(temporaryName), "twelve bytes");
        EXPECT_EQ(ReadText("file"), "old");
      });
  EXPECT_FALSE(failure);
  // rfind with position 0 can match only at the start, so this tests a prefix: 0 if the name
  // begins with "file.", npos otherwise.
  EXPECT_EQ(seenName.rfind("file.", 0), 0u) << seenName;
  EXPECT_EQ(ReadText("file"), "twelve bytes");
  EXPECT_EQ(Entries(), std::vector<std::string>{"file"});
}

TEST_F(ReplaceFileTest, AThrowingPreparationLeavesTheFileAsItWasAndNoTemporary) {
  WriteText("file", "old");
  // The exception passes through ReplaceFile to the caller, and the temporary file has to be
  // removed on that way out as well.
  EXPECT_THROW(platform::ReplaceFile(PathInRoot("file"), "new", 0600,
                                     [](int, const std::string &) { throw std::runtime_error("no"); }),
               std::runtime_error);
  EXPECT_EQ(ReadText("file"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"file"});
}

TEST_F(ReplaceFileTest, AFailedRenameIsReportedAndRemovesTheTemporary) {
  // WriteText creates parent folders, so "file" becomes a folder here. Renaming a plain file onto
  // a folder fails with EISDIR, after the temporary has been written.
  WriteText("file/inside", "a folder in the file's place");
  const auto failure = platform::ReplaceFile(PathInRoot("file"), "new", 0600);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, ReplaceStep::Rename);
  EXPECT_EQ(failure->error, EISDIR);
  EXPECT_FALSE(failure->FileReplaced());
  // The failure still names the temporary file although it has already been removed, as the next
  // check shows.
  EXPECT_EQ(failure->temporaryName.rfind("file.", 0), 0u) << failure->temporaryName;
  EXPECT_EQ(Entries(), std::vector<std::string>{"file"});
  EXPECT_EQ(ReadText("file/inside"), "a folder in the file's place");
}

TEST_F(ReplaceFileTest, AMissingFolderIsReported) {
  const auto failure = platform::ReplaceFile(PathInRoot("missing/file"), "new", 0600);
  ASSERT_TRUE(failure);
  // The folder is opened first, so this failure comes before there is a temporary file and its
  // name stays empty.
  EXPECT_EQ(failure->step, ReplaceStep::OpenFolder);
  EXPECT_EQ(failure->error, ENOENT);
  EXPECT_TRUE(failure->temporaryName.empty());
  EXPECT_FALSE(fs::exists(PathInRoot("missing")));
}

TEST_F(ReplaceFileTest, AFolderThatIsNoFolderFailsTheCreation) {
  // A descriptor of a plain file stands for a folder that cannot hold files.
  WriteText("plain", "text");
  // Without O_DIRECTORY the open of a plain file succeeds. The mistake shows only when a file is
  // to be created relative to the descriptor, which gives ENOTDIR.
  const UniqueFd notAFolder(::open(PathInRoot("plain").c_str(), O_RDONLY));
  ASSERT_TRUE(notAFolder);
  const auto failure = platform::ReplaceFileAt(notAFolder.Get(), "file", "new", 0600);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, ReplaceStep::CreateTemporary);
  EXPECT_EQ(failure->error, ENOTDIR);
  // Unlike a missing folder, this step fails with the temporary's name already chosen, so the name
  // is reported.
  EXPECT_EQ(failure->temporaryName.rfind("file.", 0), 0u) << failure->temporaryName;
  EXPECT_EQ(Entries(), std::vector<std::string>{"plain"});
}

// A writer killed between writing its temporary file and the rename: the file keeps its
// content, and the next replacement removes what the dead writer left.
TEST_F(ReplaceFileTest, TheNextWriteRemovesWhatAKilledWriterLeft) {
  WriteText("file", "old");
  std::string leftName;
  // Several writers in a row show that leftovers do not pile up: the second removes what the first
  // left, the third what the second left.
  for (int writer = 0; writer < 3; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // SIGKILL cannot be caught, so no cleanup runs in the child and its temporary stays. If the
      // preparation were never called, the child would reach _exit and the WIFSIGNALED check would
      // fail.
      platform::ReplaceFile(PathInRoot("file"), "half-way", 0600,
                            [](int, const std::string &) { ::raise(SIGKILL); });
      ::_exit(0);
    }
    int status = 0;
    // Waiting also reaps the child. Until then it would be a zombie that still holds its process
    // id, and the id has to be gone before the next writer looks at the leftover.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The process id of the writer follows the file's name: child 4711 leaves a name that starts
    // with "file.4711.".
    leftName = "file." + std::to_string(child) + ".";
  }
  // Each writer removed the copy of the one before it; the last one's is left.
  auto entries = Entries();
  // "file" is a prefix of the other name and so sorts before it, which makes back() the leftover.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.back().rfind(leftName, 0), 0u) << entries.back() << " names its writer";
  EXPECT_EQ(ReadText("file"), "old");

  EXPECT_FALSE(platform::ReplaceFile(PathInRoot("file"), "new", 0600));
  EXPECT_EQ(Entries(), std::vector<std::string>{"file"});
  EXPECT_EQ(ReadText("file"), "new");
}

// Only temporary files of this file, in exactly the written shape, of writers that are gone.
TEST_F(ReplaceFileTest, LeftoversOfLiveWritersAndOtherFilesAreKept) {
  // A child that exits at once and is reaped yields a process id with no process behind it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gone = std::to_string(child);
  const std::string alive = std::to_string(::getpid());
  // A removable name is "file.", the id of a process that is gone, a dot and eight hex digits with
  // nothing after them. Each name here breaks that shape or condition in one point, so a check
  // that is too loose loses one of them.
  const std::vector<std::string> kept{
      "file." + alive + ".0badcafe",    // a writer still at work
      "file." + gone + ".0badcaf",      // seven digits: not ours
      "file." + gone + ".0badcafe~",    // something after the digits
      "file." + gone + ".nothexzz",
      "other." + gone + ".0badcafe",    // another file's
      "file.x" + gone + ".0badcafe",
  };
  for (const auto &name : kept) WriteText(name, "keep");
  // Capital hex digits count too. This is the one leftover that must go, so it is not in the kept
  // list.
  WriteText("file." + gone + ".0BADCAFE", "gone");

  EXPECT_FALSE(platform::ReplaceFile(PathInRoot("file"), "new", 0600));
  auto expected = kept;
  expected.push_back("file");
  // "file" was appended at the end, while Entries returns sorted names.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
}

// The flush seam: the file's flush failing keeps the old content; the folder's failing is
// reported after the file was replaced.
using flushseam::FlushSeam;

TEST_F(ReplaceFileTest, AFailedFileFlushIsReportedAndKeepsTheOldContent) {
  WriteText("file", "old");
  const FlushSeam seam(&flushseam::FailFileFlush);
  const auto failure = platform::ReplaceFile(PathInRoot("file"), "new", 0600);
  ASSERT_TRUE(failure);
  // The flush of the file comes before the rename, so a failure there leaves the old file in place
  // and only the temporary has to be removed.
  EXPECT_EQ(failure->step, ReplaceStep::Flush);
  EXPECT_EQ(failure->error, EIO);
  EXPECT_FALSE(failure->FileReplaced());
  EXPECT_EQ(ReadText("file"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"file"});
}

TEST_F(ReplaceFileTest, AFailedFolderFlushIsReportedAfterTheReplacement) {
  WriteText("file", "old");
  const FlushSeam seam(&flushseam::FailFolderFlush);
  const auto failure = platform::ReplaceFile(PathInRoot("file"), "new", 0600);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->step, ReplaceStep::FlushFolder);
  EXPECT_EQ(failure->error, EIO);
  // A reported failure does not mean that the old content is still there. The rename is already
  // done when the folder is flushed, and FileReplaced is how a caller tells the two cases apart.
  EXPECT_TRUE(failure->FileReplaced());
  EXPECT_EQ(ReadText("file"), "new");
  EXPECT_EQ(Entries(), std::vector<std::string>{"file"});
}

}  // namespace
