// Reading a file the system relies on: only a regular file, never waiting, never without end.
#include "system_root_fixture.h"

#include "platform/read_file.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>

namespace {

using platform::FileReadError;
using platform::LinkRule;
using platform::ReadRegularFile;

// The expected texts below spell this out as 4096, so both have to change together.
constexpr std::size_t kCap = 4096;

// Reads the path and returns the error's text; "read: <content>" when it was read.
std::string Outcome(const std::string &path, LinkRule links = LinkRule::Follow) {
  // An empty optional means missing; a FileReadError must carry the path it was given and a
  // message made of path, colon and reason.
  try {
    const auto content = ReadRegularFile(path, kCap, links);
    return content ? "read: " + *content : "missing";
  } catch (const FileReadError &error) {
    EXPECT_EQ(error.Path(), path);
    EXPECT_EQ(std::string(error.what()), path + ": " + error.Reason());
    return error.Reason();
  }
}

// One thing to place at the path, and the outcome of reading it. The root lets a case put a link's
// target beside the path. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits or underscores.
struct PlantCase {
  const char *name;
  std::function<void(const std::string &path, const std::string &root)> plant;
  LinkRule links;
  std::string outcome;
};

// GoogleTest finds this by argument-dependent lookup and shows the name; without it, a failure
// would print the object's bytes.
void PrintTo(const PlantCase &c, std::ostream *out) { *out << c.name; }

void WriteBytes(const std::string &path, std::size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// The FIFOs have no writer, so a plain blocking open would wait without end, and /dev/zero has no
// end of file. The cap itself is still accepted: 4096 bytes are read, 4097 refused.
const PlantCase kPlantCases[] = {
    {"Missing", [](const std::string &, const std::string &) {}, LinkRule::Follow, "missing"},
    {"Fifo", [](const std::string &path, const std::string &) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
     LinkRule::Follow, "is not a regular file"},
    {"LinkToAFifo",
     [](const std::string &path, const std::string &root) {
       ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0600), 0);
       ASSERT_EQ(::symlink((root + "/fifo").c_str(), path.c_str()), 0);
     },
     LinkRule::Follow, "is not a regular file"},
    {"LinkToDevZero",
     [](const std::string &path, const std::string &) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
     LinkRule::Follow, "is not a regular file"},
    {"Folder", [](const std::string &path, const std::string &) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
     LinkRule::Follow, "is not a regular file"},
    {"OneByteTooMany", [](const std::string &path, const std::string &) { WriteBytes(path, kCap + 1); },
     LinkRule::Follow, "is larger than 4096 bytes"},
    {"HugeSparseFile",
     [](const std::string &path, const std::string &) {
       std::ofstream out(path);
       // Seeking to 2^30 and writing one byte gives a size of 1 GiB plus 1 while hardly any disk
       // is used.
       out.seekp(1 << 30);
       out << 'x';
     },
     LinkRule::Follow, "is larger than 4096 bytes"},
    {"ExactlyTheCap", [](const std::string &path, const std::string &) { WriteBytes(path, kCap); },
     LinkRule::Follow, "read: " + std::string(kCap, 'x')},
    {"LinkToARegularFile",
     [](const std::string &path, const std::string &root) {
       // The temporary stream closes at the end of this statement, so the content is in the file
       // before it is read.
       std::ofstream(root + "/target") << "content";
       ASSERT_EQ(::symlink((root + "/target").c_str(), path.c_str()), 0);
     },
     LinkRule::Follow, "read: content"},
    {"LinkRefused",
     [](const std::string &path, const std::string &root) {
       std::ofstream(root + "/target") << "content";
       ASSERT_EQ(::symlink((root + "/target").c_str(), path.c_str()), 0);
     },
     LinkRule::Refuse, "is a symbolic link"},
    {"FileInAFoldersPlace",
     [](const std::string &path, const std::string &root) {
       // A regular file used as a folder gives ENOTDIR, which is reported as an error and not as
       // missing.
       std::ofstream(root + "/plain") << "text";
       ASSERT_EQ(::symlink((root + "/plain/inside").c_str(), path.c_str()), 0);
     },
     LinkRule::Follow, "cannot open: Not a directory"},
};

class ReadRegularFileTest : public SystemRootTest, public ::testing::WithParamInterface<PlantCase> {};

TEST_P(ReadRegularFileTest, TakesOnlyARegularFileUpToTheCap) {
  const std::string path = PathInRoot("file");
  // A failed assertion inside the plant ends only the lambda; the test still goes on to read.
  GetParam().plant(path, root_);
  EXPECT_EQ(Outcome(path, GetParam().links), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadRegularFileTest, ::testing::ValuesIn(kPlantCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(SystemRootTest, AFileWhoseSizeTheKernelDoesNotKnowIsReadWhole) {
  // Files of /proc say 0 bytes and still hold text.
  const auto status = ReadRegularFile("/proc/self/status", 1 << 20);
  ASSERT_TRUE(status);
  EXPECT_NE(status->find("Pid:"), std::string::npos);
}

TEST_F(SystemRootTest, TheStatusIsThatOfTheFileRead) {
  WriteText("file", "twelve bytes");
  struct stat status {};
  // The status comes from the read itself and is compared with a separate stat; the text is 12
  // characters long.
  ASSERT_TRUE(ReadRegularFile(PathInRoot("file"), kCap, LinkRule::Follow, &status));
  struct stat expected {};
  ASSERT_EQ(::stat(PathInRoot("file").c_str(), &expected), 0);
  EXPECT_EQ(status.st_ino, expected.st_ino);
  EXPECT_EQ(status.st_size, 12);
}

}  // namespace
