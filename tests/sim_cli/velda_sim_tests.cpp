// velda-sim as a user runs it: a separate process, its output and exit code.
#include "platform/program_path.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "platform/system_info.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// exitCode stays -1 when the process could not be started, and is -1 too when a signal ended it,
// so neither passes for a success.
struct Result {
  int exitCode = -1;
  std::string output;  // standard output and standard error together
};

std::string FileBytes(const fs::path &path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// Inside single quotes the shell treats no character as special, so only the quote itself needs
// care: it closes the quoting, adds an escaped quote and opens it again. The word it's becomes
// 'it'\''s'.
std::string Quote(const std::string &word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Passes the root on through VELDA_SYSTEM_ROOT, which the child processes inherit, so commands
// need no --root option.
class VeldaSimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velda-sim-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Only the parent folder exists now. The root itself is left to setup, which lets a test run
    // velda-sim without any root.
    root_ = fs::path(pattern) / "root";
    setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(root_.parent_path()); }

  // shellPrefix runs before velda-sim in the same shell ("umask 000; ").
  Result Run(const std::vector<std::string> &args, const std::string &shellPrefix = "") const {
    // shellPrefix goes in unquoted because the shell has to run it, while the program and its
    // arguments are quoted word by word.
    std::string command = shellPrefix + Quote(platform::ProgramFolder() + "/velda-sim");
    for (const auto &arg : args) command += " " + Quote(arg);
    command += " 2>&1";
    Result result;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    // The output has been read to its end by now, so a long one cannot leave the child waiting on
    // a full pipe while pclose waits for the child.
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  // The ASSERT leaves only this helper: a failure is recorded with the output of the command, and
  // the calling test goes on.
  void RunOk(const std::vector<std::string> &args) const {
    const Result result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
  }

  fs::path StateFile() const { return root_ / "devices" / "state.json"; }

  fs::path root_;
};

TEST_F(VeldaSimTest, SetUpRootShowsInsertedTokenAndNeverItsPins) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  RunOk({"insert", "Reader A", "--label", "MY TOKEN", "--serial", "SER1",
         "--user-pin", "pin-one-1", "--so-pin", "pin-two-2"});
  const Result list = Run({"list"});
  ASSERT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("Reader A"), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("MY TOKEN"), std::string::npos) << list.output;

  const Result show = Run({"show", "Reader A"});
  ASSERT_EQ(show.exitCode, 0) << show.output;
  EXPECT_NE(show.output.find("SER1"), std::string::npos) << show.output;

  // The raw file is searched rather than the parsed state, so a PIN in clear would be found in
  // whatever field it was kept.
  std::stringstream state;
  state << std::ifstream(StateFile()).rdbuf();
  for (const char *secret : {"pin-one-1", "pin-two-2"}) {
    EXPECT_EQ(show.output.find(secret), std::string::npos);
    EXPECT_EQ(state.str().find(secret), std::string::npos) << "a PIN is stored in clear";
  }
  EXPECT_TRUE(fs::exists(root_ / "machine.conf"));
  EXPECT_TRUE(fs::is_directory(root_ / "registry"));
}

TEST_F(VeldaSimTest, RemoveMoveAndReinsertKeepTheToken) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  RunOk({"add-reader", "Reader B"});
  RunOk({"insert", "Reader A", "--serial", "SER7"});
  RunOk({"move", "Reader A", "Reader B", "--at-once"});
  simtoken::StateStore store(root_.string());
  {
    // The block ends the use of this reference before the next commands change the state; a new
    // Read follows them.
    const auto &state = store.Read();
    ASSERT_EQ(state.readers.size(), 2u);
    EXPECT_FALSE(state.readers[0].token.has_value());
    ASSERT_TRUE(state.readers[1].token.has_value());
    EXPECT_EQ(state.readers[1].token->serial, "SER7");
  }
  RunOk({"remove", "Reader B"});
  // The same serial takes the removed token back. Had insert made a second token with that serial,
  // the removed one would still be listed at the end.
  RunOk({"insert", "Reader A", "--serial", "SER7"});
  const auto &state = store.Read();
  ASSERT_TRUE(state.readers[0].token.has_value());
  EXPECT_EQ(state.readers[0].token->serial, "SER7");
  EXPECT_TRUE(state.removedTokens.empty());
}

// Two readers, the token SER7 in the first.
class VeldaSimMoveTest : public VeldaSimTest {
 protected:
  void SetUp() override {
    // The base comes first: it makes the folder and sets the variable that the commands below
    // depend on.
    VeldaSimTest::SetUp();
    RunOk({"setup"});
    RunOk({"add-reader", "Reader A"});
    RunOk({"add-reader", "Reader B"});
    RunOk({"insert", "Reader A", "--serial", "SER7"});
    store_ = std::make_unique<simtoken::StateStore>(root_.string());
  }

  // The command blocks for the whole hold, so it runs on a thread of its own while the test
  // watches the state. holdMs is captured as a pointer and must outlive the thread, as a literal
  // does. The destructor of a future from std::async waits for the thread, so even a test that
  // fails early lets the move finish before TearDown deletes the folder.
  std::future<Result> MoveByHand(const char *holdMs) {
    return std::async(std::launch::async,
                      [this, holdMs] { return Run({"move", "Reader A", "Reader B", "--hold-ms", holdMs}); });
  }

  // Reads the state until `seen` holds for it, at most ten seconds; whether it did.
  template <typename Predicate>
  bool Sees(Predicate seen) {
    // Reading every 20 ms gives about 75 looks during a hold of 1500 ms, so the state in between
    // is hard to miss. The steady clock keeps the deadline independent of changes to the system
    // time.
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
      if (seen(store_->Read())) return true;
    return false;
  }

  std::unique_ptr<simtoken::StateStore> store_;
};

// The token of a move by hand spends a while in no reader, so a poller of the token count
// sees it go and come back.
TEST_F(VeldaSimMoveTest, AMoveByHandHoldsTheTokenInNoReaderOnTheWay) {
  auto move = MoveByHand("1500");
  EXPECT_TRUE(Sees([](const simtoken::DeviceState &state) {
    return !state.readers[0].token && !state.readers[1].token && state.removedTokens.size() == 1;
  }));
  // Waits for the process to end; only then is the final place of the token settled.
  const Result result = move.get();
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto &state = store_->Read();
  ASSERT_TRUE(state.readers[1].token.has_value());
  EXPECT_EQ(state.readers[1].token->serial, "SER7");
  EXPECT_TRUE(state.removedTokens.empty());
}

// Another token put into the target reader during the hold: the moved one is kept as removed.
TEST_F(VeldaSimMoveTest, AMoveIntoAReaderFilledOnTheWayKeepsTheTokenAsRemoved) {
  // The hold has to outlast both the wait for the removal and the whole insert command that
  // follows; if it ended sooner, the reader would still be free and the move would succeed.
  auto move = MoveByHand("4000");
  ASSERT_TRUE(Sees([](const simtoken::DeviceState &state) { return !state.removedTokens.empty(); }));
  RunOk({"insert", "Reader B", "--serial", "OTHER"});
  const Result result = move.get();
  EXPECT_EQ(result.exitCode, 1);
  // The error tells the user how to get the token back, and the last line of the test shows that
  // an insert of this form works.
  EXPECT_NE(result.output.find("insert READER --serial SER7"), std::string::npos) << result.output;
  const auto &state = store_->Read();
  ASSERT_EQ(state.removedTokens.size(), 1u);
  EXPECT_EQ(state.removedTokens[0].serial, "SER7");
  RunOk({"insert", "Reader A", "--serial", "SER7"});
}

struct BadInput {
  const char *name;
  std::vector<std::string> args;
  const char *message;  // a part of the error text
};

// GoogleTest finds this by argument-dependent lookup and prints the name of the case instead of
// the bytes of the struct.
void PrintTo(const BadInput &input, std::ostream *os) { *os << input.name; }

// VeldaSimTest is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class VeldaSimBadInputTest : public VeldaSimTest,
                             public ::testing::WithParamInterface<BadInput> {};

TEST_P(VeldaSimBadInputTest, FailsWithClearMessageAndChangesNothing) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  RunOk({"insert", "Reader A", "--serial", "SER1"});
  // The comparison is byte for byte, so a refused command may not even rewrite the file with
  // another layout.
  std::stringstream before;
  before << std::ifstream(StateFile()).rdbuf();

  const Result result = Run(GetParam().args);
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;

  std::stringstream after;
  after << std::ifstream(StateFile()).rdbuf();
  EXPECT_EQ(before.str(), after.str());
}

// Some cases fix the order of the checks as well: a bad hold time is reported although source and
// target are the same reader, so the option is judged before the readers are compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, VeldaSimBadInputTest,
    ::testing::Values(
        BadInput{"UnknownReader", {"insert", "Reader Z"}, "unknown reader \"Reader Z\""},
        BadInput{"UnknownCommand", {"frobnicate"}, "unknown command"},
        BadInput{"UnknownOption", {"list", "--colour", "red"}, "unknown option --colour"},
        BadInput{"ReaderHoldsToken", {"insert", "Reader A"}, "velda-sim:"},
        BadInput{"MoveFromEmpty", {"move", "Reader Z", "Reader A"}, "unknown reader"},
        BadInput{"MoveIntoItsOwnReader", {"move", "Reader A", "Reader A"}, "its own reader"},
        BadInput{"MoveWithABadHold", {"move", "Reader A", "Reader A", "--hold-ms", "soon"}, "--hold-ms takes"},
        BadInput{"DuplicateReader", {"add-reader", "Reader A"}, "exists already"},
        BadInput{"MissingArgument", {"remove"}, "missing the reader"},
        BadInput{"SetupTwice", {"setup"}, "already exists"}),
    [](const auto &info) { return std::string(info.param.name); });

// Words velda-sim refuses before it touches anything: exit code 2, its own message, what it
// refuses quoted short and without control characters, and never a PIN.
struct RefusedInput {
  // The message is a std::string here because one case builds its text from 80 repeated letters.
  const char *name;
  std::vector<std::string> args;
  std::string message;
};

void PrintTo(const RefusedInput &input, std::ostream *os) { *os << input.name; }

// Must stay above kRefusedInputs, which copies it: globals of one source file are initialized from
// top to bottom.
const std::string kLongName(100000, 'n');
// The literal is split so that the hex escape does not take in the digits 3 and 4. With 11
// characters the PIN is within 4 to 16, so only the control character can be the reason for the
// refusal. The test searches the output for its last part, "secret".
const char kSecretPin[] = "12\x01" "34secret";

const RefusedInput kRefusedInputs[] = {
    {"EscapeInReaderName", {"add-reader", "Reader \x1b[31mRED"}, "holds a control character"},
    {"NewlineInLabel", {"insert", "Reader A", "--label", "TWO\nLINES"}, "holds a control character"},
    {"C1ControlInName", {"add-reader", "Reader \xc2\x9b"}, "holds a control character"},
    {"InvalidUtf8", {"add-reader", "Reader \xff\xfe"}, "is not valid UTF-8"},
    {"CutUtf8Sequence", {"add-reader", "Reader \xe2\x82"}, "is not valid UTF-8"},
    {"EmptyUserPin", {"insert", "Reader A", "--user-pin", ""}, "--user-pin must not be empty"},
    {"EmptySoPin", {"insert", "Reader A", "--so-pin="}, "--so-pin must not be empty"},
    {"ShortSoPin", {"insert", "Reader A", "--so-pin", "123"}, "--so-pin must have 4 to 16 characters, not 3"},
    {"LongUserPin", {"insert", "Reader A", "--user-pin", std::string(17, '7')}, "must have 4 to 16 characters, not 17"},
    {"ControlInPin", {"insert", "Reader A", "--user-pin", kSecretPin}, "the argument of --user-pin holds a control"},
    {"HugeSlotNumber", {"remove", "99999999999999999999999999"}, "a slot ID is a whole number from 0 to"},
    {"HugeHoldTime", {"move", "1", "2", "--hold-ms", "99999999999999999999"}, "--hold-ms takes a number"},
    {"LongUnknownReader", {"remove", kLongName}, "unknown reader \"" + std::string(80, 'n') + "\"... (100000 bytes)"},
    {"LongUnknownCommand", {kLongName}, "... (100000 bytes)"},
    {"LabelBeyondOneByte", {"insert", "Reader A", "--label", "T\xC3\xB6k\xC3\xA9n \xE2\x82\xAC"},
     "--label takes characters from U+0020 to U+00FF (one byte each), not \"T\xC3\xB6k\xC3\xA9n \xE2\x82\xAC\""},
    {"DataLabelBeyondOneByte", {"add-data", "Reader A", "--label", "\xE2\x9C\x93"}, "--label takes characters"},
};

class VeldaSimRefusedInputTest : public VeldaSimTest,
                                 public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(VeldaSimRefusedInputTest, ExitsWith2AndAShortHarmlessMessage) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  std::stringstream before;
  before << std::ifstream(StateFile()).rdbuf();

  const Result result = Run(GetParam().args);
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_NE(result.output.find(GetParam().message), std::string::npos) << result.output;
  // With a name of 100000 bytes, this holds only if the message quotes a short piece of it.
  EXPECT_LT(result.output.size(), 400u) << "what is refused is quoted short";
  // A newline is the one control character allowed. Bytes from 0x80 up pass, so text in UTF-8 is
  // not rejected; the cast is needed because they may be negative as plain char.
  for (const char c : result.output) {
    EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "a raw control character is printed";
    EXPECT_NE(static_cast<unsigned char>(c), 0x7Fu);
  }
  EXPECT_EQ(result.output.find("secret"), std::string::npos) << "a PIN is never quoted";

  std::stringstream after;
  after << std::ifstream(StateFile()).rdbuf();
  EXPECT_EQ(before.str(), after.str());
}

INSTANTIATE_TEST_SUITE_P(Cases, VeldaSimRefusedInputTest, ::testing::ValuesIn(kRefusedInputs),
                         [](const auto &info) { return std::string(info.param.name); });

// Labels are one byte per character, as the module takes them and the programs show them:
// what is typed in UTF-8 is stored in Latin-1 and shown again in UTF-8.
TEST_F(VeldaSimTest, LabelsAreOneBytePerCharacterAndShownAsTyped) {
  RunOk({"setup"});
  for (const char *reader : {"Reader A", "Reader B", "Reader C"}) RunOk({"add-reader", reader});
  RunOk({"insert", "Reader A", "--label", "T\xC3\xB6k\xC3\xA9n"});
  std::string full;
  for (int i = 0; i < 32; ++i) full += "\xC3\xBF";  // 32 characters, 64 bytes of UTF-8
  RunOk({"insert", "Reader B", "--label", full});
  const std::string before = FileBytes(StateFile());
  const Result tooLong = Run({"insert", "Reader C", "--label", full + "e"});
  EXPECT_NE(tooLong.exitCode, 0);
  EXPECT_NE(tooLong.output.find("label longer than 32"), std::string::npos) << tooLong.output;
  EXPECT_EQ(FileBytes(StateFile()), before);

  simtoken::StateStore store(root_.string());
  ASSERT_TRUE(store.Read().readers[0].token && store.Read().readers[1].token);
  EXPECT_EQ(store.Read().readers[0].token->label, "T\xF6k\xE9n");
  EXPECT_EQ(store.Read().readers[1].token->label, std::string(32, '\xFF'));
  const Result list = Run({"list"});
  EXPECT_NE(list.output.find("\"T\xC3\xB6k\xC3\xA9n\""), std::string::npos) << list.output;
  EXPECT_NE(list.output.find("\"" + full + "\""), std::string::npos) << list.output;
  const Result show = Run({"show", "Reader A"});
  EXPECT_NE(show.output.find("Label: T\xC3\xB6k\xC3\xA9n\n"), std::string::npos) << show.output;

  RunOk({"add-data", "Reader A", "--label", "Donn\xC3\xA9\x65s"});
  const auto &objects = store.Read().readers[0].token->objects;
  ASSERT_EQ(objects.size(), 1u);
  const simtoken::Bytes label = objects[0].attributes.at(CKA_LABEL);
  EXPECT_EQ(std::string(label.begin(), label.end()), "Donn\xE9\x65s");
}

// A counter of the device state at its largest value: the command that needs the next
// number fails with exit code 2, and the state file stays byte for byte as it was.
struct ExhaustedCounter {
  const char *name;
  std::function<void(simtoken::DeviceState &)> exhaust;
  std::vector<std::string> args;
  const char *counter;
};

void PrintTo(const ExhaustedCounter &c, std::ostream *os) { *os << c.name; }

constexpr std::uint64_t kMostNumber = std::numeric_limits<std::uint64_t>::max();

const ExhaustedCounter kExhaustedCounters[] = {
    {"NextObjectHandle", [](simtoken::DeviceState &s) { s.nextObjectHandle = simtoken::kFirstSessionObjectHandle; },
     {"add-data", "Reader A"}, "nextObjectHandle"},
    {"NextObjectHandleForACertificate", [](simtoken::DeviceState &s) { s.nextObjectHandle = simtoken::kFirstSessionObjectHandle; },
     {"add-cert", "Reader A"}, "nextObjectHandle"},
    {"NextSlotId", [](simtoken::DeviceState &s) { s.nextSlotId = kMostNumber; }, {"add-reader", "Reader Z"},
     "nextSlotId"},
    {"NextInsertion", [](simtoken::DeviceState &s) { s.nextInsertion = kMostNumber; }, {"insert", "Reader B"},
     "nextInsertion"},
    // The write of the state itself makes it the largest.
    {"Generation", [](simtoken::DeviceState &s) { s.generation = kMostNumber - 1; }, {"logout", "Reader A"},
     "generation"},
    {"NextSerial", [](simtoken::DeviceState &s) { s.nextSerial = kMostNumber; }, {"insert", "Reader B"},
     "nextSerial"},
    {"NextSerialPastTheLargestThatFits", [](simtoken::DeviceState &s) { s.nextSerial = 100000000000000ULL; },
     {"insert", "Reader B"}, "nextSerial"},
};

class VeldaSimCounterTest : public VeldaSimTest, public ::testing::WithParamInterface<ExhaustedCounter> {};

TEST_P(VeldaSimCounterTest, TheCommandFailsAndTheStateFileStaysAsItWas) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  RunOk({"add-reader", "Reader B"});
  RunOk({"insert", "Reader A"});
  simtoken::StateStore(root_.string()).Update(GetParam().exhaust);
  const std::string before = FileBytes(StateFile());

  const Result result = Run(GetParam().args);
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_NE(result.output.find(std::string(GetParam().counter) + " has reached its largest value"), std::string::npos)
      << result.output;
  EXPECT_EQ(FileBytes(StateFile()), before);
  EXPECT_NO_THROW(simtoken::StateStore(root_.string()).Read());
  const Result list = Run({"list"});
  EXPECT_EQ(list.exitCode, 0) << list.output;
}

INSTANTIATE_TEST_SUITE_P(Counters, VeldaSimCounterTest, ::testing::ValuesIn(kExhaustedCounters),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(VeldaSimTest, TheLargestSerialNumberThatFitsIsGivenInFull) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  RunOk({"add-reader", "Reader B"});
  simtoken::StateStore(root_.string()).Update([](simtoken::DeviceState &s) { s.nextSerial = 99999999999999ULL; });
  RunOk({"insert", "Reader A"});
  EXPECT_EQ(simtoken::StateStore(root_.string()).Read().readers[0].token->serial, "VT99999999999999");
  EXPECT_EQ(Run({"insert", "Reader B"}).exitCode, 2);
  RunOk({"insert", "Reader B", "--serial", "OWN-SERIAL"});
}

// A PFX path that names no regular file of PFX size: refused at once, naming the path.
TEST_F(VeldaSimTest, APfxPathOfNoPfxSizedFileIsRefusedNamingIt) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  RunOk({"insert", "Reader A"});
  const std::string folder = root_.parent_path() / "folder.p12";
  const std::string fifo = root_.parent_path() / "fifo.p12";
  const std::string huge = root_.parent_path() / "huge.p12";
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  { std::ofstream(huge) << "x"; }
  ASSERT_EQ(::truncate(huge.c_str(), 100L * 1024 * 1024), 0);
  const std::string before = FileBytes(StateFile());
  const std::pair<std::string, std::string> cases[] = {
      {folder, "is not a regular file"}, {fifo, "is not a regular file"}, {huge, "is larger than 1048576 bytes"}};
  for (const auto &[path, problem] : cases) {
    // timeout: a command that waits on the FIFO is stopped (exit code 124) instead of hanging the test.
    const Result result = Run({"add-cert", "Reader A", "--pfx", path}, "timeout 1 ");
    EXPECT_EQ(result.exitCode, 1) << path << ": " << result.output;
    EXPECT_NE(result.output.find("cannot read " + path + ": " + problem), std::string::npos) << result.output;
  }
  EXPECT_EQ(FileBytes(StateFile()), before);
}

TEST_F(VeldaSimTest, PinsAtTheLimitsOfANewTokenAreTaken) {
  RunOk({"setup"});
  RunOk({"add-reader", "Reader A"});
  RunOk({"add-reader", "Reader B"});
  // The shortest and the longest length, 4 and 16, are both used. The second insert names the
  // reader by its slot ID and joins option and value with an equals sign, so both ways of writing
  // them are covered.
  RunOk({"insert", "Reader A", "--user-pin", "1234", "--so-pin", std::string(16, '9')});
  RunOk({"insert", "2", "--user-pin=abcd", "--so-pin=efgh"});
}

// Under umask 000 the system root is still writable by its owner only: another user must
// not rewrite the provider's registration or the device state.
TEST_F(VeldaSimTest, SetupUnderUmaskZeroLeavesNothingWritableByOthers) {
  // A umask of 000 takes no permission away, so the modes found below are the ones velda-sim sets
  // itself.
  const Result setup = Run({"setup"}, "umask 000; ");
  ASSERT_EQ(setup.exitCode, 0) << setup.output;
  ASSERT_EQ(Run({"add-reader", "Reader A"}, "umask 000; ").exitCode, 0);
  // symlink_status looks at a link itself, not at its target. The mask keeps the nine permission
  // bits and drops the set-ID and sticky bits.
  const auto modeOf = [](const fs::path &path) {
    return static_cast<unsigned>(fs::symlink_status(path).permissions() & fs::perms::all);
  };
  EXPECT_EQ(modeOf(root_), 0755u);
  for (const char *folder : {"registry", "Windows", "Windows/Temp"}) EXPECT_EQ(modeOf(root_ / folder), 0755u) << folder;
  EXPECT_EQ(modeOf(root_ / "devices"), 0700u);
  EXPECT_EQ(modeOf(StateFile()), 0600u);
  std::size_t entries = 0;
  for (const auto &entry : fs::recursive_directory_iterator(root_)) {
    // Counted because the loop would also pass on an empty tree. The mask 0022 picks the write
    // bits of group and others.
    ++entries;
    EXPECT_EQ(modeOf(entry.path()) & 0022u, 0u) << entry.path() << " is writable by others";
  }
  EXPECT_GE(entries, 8u) << "the hives, facts, state and their folders";
}

// velda-sim killed at any moment of its write leaves at most the copy of its own write; the
// next write removes it, and the state stays valid.
TEST_F(VeldaSimTest, WritersKilledDuringTheirWritesLeaveNoCopyOnceTheNextWriteRan) {
  RunOk({"setup"});
  const std::string program = platform::ProgramFolder() + "/velda-sim";
  // The fixed seed repeats the same delays in every run, though where each kill lands still
  // depends on the machine.
  std::mt19937 random(12345);
  for (int i = 0; i < 60; ++i) {
    const std::string name = "Reader " + std::to_string(i);
    // The program path and the name are built before the fork, so the child needs no memory
    // allocation. It makes only plain system calls, and leaves by _exit if the exec fails, so it
    // never runs the test program's own exit handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, STDOUT_FILENO);
      ::dup2(devnull, STDERR_FILENO);
      ::execl(program.c_str(), program.c_str(), "add-reader", name.c_str(), static_cast<char *>(nullptr));
      ::_exit(127);
    }
    // Between 0 and 3999 microseconds: some children die before they open the state, some during
    // the write, some after it. One that has ended already remains as a zombie until waitpid, so
    // its process ID cannot have passed to another process when the kill is sent.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, SIGKILL);
    // Waiting here means that one writer is gone before the next starts.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  }
  RunOk({"add-reader", "The last one"});
  std::vector<std::string> names;
  // The exact list is compared, so one leftover copy under any name fails the test. The lock file
  // is expected to stay.
  for (const auto &entry : fs::directory_iterator(root_ / "devices")) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"state.json", "state.lock"}));
  const Result list = Run({"list"});
  EXPECT_EQ(list.exitCode, 0) << list.output;
  EXPECT_NE(list.output.find("The last one"), std::string::npos);
}

TEST_F(VeldaSimTest, MissingRootIsReported) {
  const Result result = Run({"list"});
  EXPECT_NE(result.exitCode, 0);
  EXPECT_NE(result.output.find("no system root"), std::string::npos) << result.output;
}

TEST_F(VeldaSimTest, CorruptStateFileIsReportedAndKept) {
  RunOk({"setup"});
  { std::ofstream(StateFile(), std::ios::trunc) << "{ not json"; }
  // One command that only reads and one that would write: the second must not replace a file it
  // could not parse with a new state.
  for (const auto &args : std::vector<std::vector<std::string>>{{"list"}, {"add-reader", "R"}}) {
    const Result result = Run(args);
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.output.find(StateFile().string()), std::string::npos) << result.output;
  }
  std::stringstream content;
  content << std::ifstream(StateFile()).rdbuf();
  EXPECT_EQ(content.str(), "{ not json");
}

TEST_F(VeldaSimTest, ConcurrentChangesLoseNoUpdate) {
  RunOk({"setup"});
  constexpr int kProcesses = 12;
  std::string command;
  // The trailing & starts all the processes side by side in one shell, so their changes compete
  // for the same state file.
  for (int i = 0; i < kProcesses; ++i)
    command += Quote(platform::ProgramFolder() + "/velda-sim") + " add-reader 'Reader " +
               std::to_string(i) + "' >/dev/null & ";
  command += "wait";
  // A plain wait returns 0 whatever the background commands returned, so this shows only that the
  // shell ran. A lost or failed change shows in the number of readers.
  ASSERT_EQ(std::system(command.c_str()), 0);

  simtoken::StateStore store(root_.string());
  const auto &state = store.Read();
  ASSERT_EQ(state.readers.size(), static_cast<std::size_t>(kProcesses));
  std::vector<unsigned long> slots;
  for (const auto &reader : state.readers) slots.push_back(reader.slotId);
  std::sort(slots.begin(), slots.end());
  // adjacent_find compares neighbours only, so the slot IDs are sorted first to bring equal ones
  // together.
  EXPECT_EQ(std::adjacent_find(slots.begin(), slots.end()), slots.end()) << "a slot ID was given twice";
}

// This process keeps what it parsed of the registry and the machine facts; what velda-sim
// writes in between is still what the next call reads.
TEST_F(VeldaSimTest, WhatVeldaSimWritesIsReadByAProcessThatReadTheFilesBefore) {
  const char16_t kProviderKey[] =
      u"System\\CurrentControlSet\\Control\\Cryptography\\Providers\\Tarvonic KSP v1.0";
  // Opens the key anew on each call, so the value comes from a fresh lookup. A failed read gives
  // 0, which equals neither 1024 nor 2048.
  auto defaultKeyLength = [&] {
    const platform::RegistryKey key(HKEY_LOCAL_MACHINE, kProviderKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY);
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(key.Get(), nullptr, u"Default Key Length", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return status == ERROR_SUCCESS ? value : DWORD(0);
  };
  RunOk({"setup"});
  {
    // Written by this process, to a value different from the 2048 that setup writes; a stale 1024
    // can then be told apart after the second setup.
    const platform::RegistryKey key(HKEY_LOCAL_MACHINE, kProviderKey, KEY_SET_VALUE | KEY_WOW64_64KEY);
    const DWORD changed = 1024;
    ASSERT_EQ(RegSetValueExW(key.Get(), u"Default Key Length", 0, REG_DWORD,
                             reinterpret_cast<const BYTE *>(&changed), sizeof changed),
              ERROR_SUCCESS);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // trusted by its stamp now
  ASSERT_EQ(defaultKeyLength(), 1024u);
  // These two reads make this process hold both the registry value and the machine facts before
  // velda-sim replaces them.
  ASSERT_TRUE(platform::IsUserAdministrator());

  RunOk({"setup", "--force", "--no-admin"});
  EXPECT_EQ(defaultKeyLength(), 2048u);
  EXPECT_FALSE(platform::IsUserAdministrator());
  // Without --no-admin the machine command makes the user an administrator again, a second change
  // from outside that this process has to notice.
  RunOk({"machine"});
  EXPECT_TRUE(platform::IsUserAdministrator());
}

}  // namespace
