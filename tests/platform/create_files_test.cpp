// The files and folders the system creates: never through a planted link, never blocked by a
// FIFO, and with exactly the mode asked for whatever the umask.
#include "scoped_umask.h"
#include "system_root_fixture.h"

#include "platform/create_files.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using platform::UniqueFd;

// Creates and opens files and folders inside the fixture's system root and compares the modes,
// contents and errno values that result. CreateFilesTest runs its four tests against both openers
// in kOpeners, so the two must behave alike. OpenFolderBeneathTest runs one test over
// kBeneathCases, where each case first plants its own obstacle and names the errno it expects. The
// umask belongs to the whole process, so the tests set it through a ScopedUmask object.
mode_t ModeOf(const std::string &path) {
  struct stat st {};
  // lstat looks at a link itself, so a link in the file's place cannot pass with the mode of its
  // target.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

using Opener = std::function<UniqueFd(const std::string &path, mode_t mode)>;

struct OpenerCase {
  const char *name;
  Opener open;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name
// instead of the bytes of the struct.
void PrintTo(const OpenerCase &c, std::ostream *out) { *out << c.name; }

const OpenerCase kOpeners[] = {
    {"Append", &platform::OpenForAppend},
    {"LockFile", &platform::OpenOrCreate},
};

class CreateFilesTest : public SystemRootTest, public ::testing::WithParamInterface<OpenerCase> {};

TEST_P(CreateFilesTest, AMissingFileGetsExactlyTheModeWhateverTheUmask) {
  // Under 077 a plain open asking for 0640 would leave 0600, and under 0 any bits beyond 0640
  // would stay visible.
  for (const mode_t mask : {mode_t(0), mode_t(077)}) {
    const ScopedUmask umask(mask);
    // The mask is part of the name, file-0 and file-63, so each round starts with a missing file.
    const std::string path = PathInRoot("file-" + std::to_string(mask));
    const UniqueFd fd = GetParam().open(path, 0640);
    ASSERT_TRUE(fd) << std::strerror(errno);
    EXPECT_EQ(ModeOf(path), 0640u) << "umask " << mask;
  }
}

TEST_P(CreateFilesTest, AnExistingFileIsOpenedAsItIs) {
  WriteText("file", "kept ");
  // 0600 differs from the 0644 asked for below, so a mode applied to an existing file would show.
  ASSERT_EQ(::chmod(PathInRoot("file").c_str(), 0600), 0);
  const UniqueFd fd = GetParam().open(PathInRoot("file"), 0644);
  ASSERT_TRUE(fd);
  EXPECT_EQ(ModeOf(PathInRoot("file")), 0600u) << "an existing file keeps its mode";
  EXPECT_EQ(ReadText("file"), "kept ") << "nothing is cut";
}

TEST_P(CreateFilesTest, APlantedLinkIsNeitherFollowedNorCreatedThrough) {
  WriteText("target", "victim");
  ASSERT_EQ(::symlink(PathInRoot("target").c_str(), PathInRoot("file").c_str()), 0);
  // The target of this link does not exist, so an open that followed it with O_CREAT would create
  // absent.
  ASSERT_EQ(::symlink(PathInRoot("absent").c_str(), PathInRoot("dangling").c_str()), 0);
  for (const char *name : {"file", "dangling"}) {
    // Cleared so that ELOOP can only come from this round and not from the one before.
    errno = 0;
    const UniqueFd fd = GetParam().open(PathInRoot(name), 0644);
    EXPECT_FALSE(fd) << name;
    EXPECT_EQ(errno, ELOOP) << name;
  }
  EXPECT_EQ(ReadText("target"), "victim");
  EXPECT_FALSE(ExistsInRoot("absent"));
}

TEST_P(CreateFilesTest, AFifoOrAFolderIsRefusedWithoutWaiting) {
  // Nothing has the other end of the FIFO open, so a plain blocking open for writing would wait
  // for a reader and hang the test.
  ASSERT_EQ(::mkfifo(PathInRoot("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(PathInRoot("folder").c_str(), 0700), 0);
  for (const char *name : {"fifo", "folder"}) {
    const UniqueFd fd = GetParam().open(PathInRoot(name), 0644);
    EXPECT_FALSE(fd) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Openers, CreateFilesTest, ::testing::ValuesIn(kOpeners),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SystemRootTest, AppendsGoToTheEnd) {
  {
    const UniqueFd first = platform::OpenForAppend(PathInRoot("log"), 0644);
    ASSERT_TRUE(platform::WriteAll(first.Get(), "one\n"));
  }
  // A new descriptor starts at offset 0. Without append mode "two\n" would overwrite "one\n",
  // which has the same length.
  const UniqueFd second = platform::OpenForAppend(PathInRoot("log"), 0644);
  ASSERT_TRUE(platform::WriteAll(second.Get(), "two\n"));
  EXPECT_EQ(ReadText("log"), "one\ntwo\n");
}

TEST_F(SystemRootTest, MissingFoldersGetExactlyTheModeUnderAnyUmask) {
  const ScopedUmask umask(0);
  ASSERT_TRUE(platform::MakeFolders(PathInRoot("a/b/c"), 0755));
  for (const char *folder : {"a", "a/b", "a/b/c"}) EXPECT_EQ(ModeOf(PathInRoot(folder)), 0755u) << folder;
  // The repeated call asks for 0755 again, so this 0700 would be lost if the mode were also
  // applied to folders already there.
  ASSERT_EQ(::chmod(PathInRoot("a").c_str(), 0700), 0);
  ASSERT_TRUE(platform::MakeFolders(PathInRoot("a/b/c"), 0755));
  EXPECT_EQ(ModeOf(PathInRoot("a")), 0700u) << "an existing folder is left as it is";
  WriteText("plain", "x");
  EXPECT_FALSE(platform::MakeFolders(PathInRoot("plain/below"), 0700));
  EXPECT_EQ(errno, ENOTDIR);
}

struct BeneathCase {
  const char *name;
  std::function<void(const std::string &root)> plant;
  std::string relative;
  int error;  // 0: opened
};

void PrintTo(const BeneathCase &c, std::ostream *out) { *out << c.name; }

const BeneathCase kBeneathCases[] = {
    {"AllMissing", [](const std::string &) {}, "Windows/Temp/TAVLEN", 0},
    {"LinkAmongTheParents",
     [](const std::string &root) {
       // The link leads to a real folder, so following it would succeed and leave TAVLEN inside
       // elsewhere, where the test's last check would find it.
       std::filesystem::create_directories(root + "/elsewhere");
       std::filesystem::create_directories(root + "/Windows");
       std::filesystem::create_directory_symlink(root + "/elsewhere", root + "/Windows/Temp");
     },
     "Windows/Temp/TAVLEN", ELOOP},
    {"LinkAsTheLastFolder",
     [](const std::string &root) {
       std::filesystem::create_directories(root + "/elsewhere");
       std::filesystem::create_directories(root + "/Windows/Temp");
       // Seen through the link the whole path already exists, so the refusal cannot depend on a
       // folder having to be created.
       std::filesystem::create_directory_symlink(root + "/elsewhere", root + "/Windows/Temp/TAVLEN");
     },
     "Windows/Temp/TAVLEN", ELOOP},
    {"FileInAFoldersPlace",
     [](const std::string &root) {
       std::filesystem::create_directories(root + "/Windows");
       std::ofstream(root + "/Windows/Temp") << "x";
     },
     "Windows/Temp/TAVLEN", ENOTDIR},
    {"UpAndOut", [](const std::string &) {}, "Windows/../../outside", EINVAL},
};

class OpenFolderBeneathTest : public SystemRootTest, public ::testing::WithParamInterface<BeneathCase> {};

TEST_P(OpenFolderBeneathTest, NoFolderBeneathTheBaseMayBeALink) {
  const ScopedUmask umask(0);
  GetParam().plant(root_);
  // Cleared after planting, because the file calls made there may set errno themselves.
  errno = 0;
  const UniqueFd folder = platform::OpenFolderBeneath(root_, GetParam().relative, 0700);
  if (GetParam().error == 0) {
    ASSERT_TRUE(folder) << std::strerror(errno);
    EXPECT_EQ(ModeOf(PathInRoot(GetParam().relative)), 0700u);
  } else {
    EXPECT_FALSE(folder);
    EXPECT_EQ(errno, GetParam().error) << std::strerror(errno);
  }
  // Only the two link cases create elsewhere; for the others the first half of the condition lets
  // the check pass.
  EXPECT_TRUE(!ExistsInRoot("elsewhere") || std::filesystem::is_empty(PathInRoot("elsewhere")))
      << "nothing is created through the link";
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenFolderBeneathTest, ::testing::ValuesIn(kBeneathCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The ban on links covers the folders below the base, not the base path itself, so inside ends up
// in the folder the link leads to.
TEST_F(SystemRootTest, ALinkAboveTheBaseIsFollowed) {
  std::filesystem::create_directories(PathInRoot("real"));
  std::filesystem::create_directory_symlink(PathInRoot("real"), PathInRoot("root-link"));
  const UniqueFd folder = platform::OpenFolderBeneath(PathInRoot("root-link"), "inside", 0700);
  EXPECT_TRUE(folder);
  EXPECT_TRUE(std::filesystem::is_directory(PathInRoot("real/inside")));
}

}  // namespace
