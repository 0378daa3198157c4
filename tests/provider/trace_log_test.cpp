// The trace of the loaded provider: the frames of its entry points, the start line, the
// lines of a login, and the debugger output that receives every line whether the log file
// is on or not.
#include "login_fixture.h"
#include "provider_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace ksptest {
namespace {

using TraceTest = ProviderTest;

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Wants "0x" and exactly eight digits with A to F in capitals: 0x0000ABCD passes, while 0xabcd
// fails on its length and 0x0000abcd on its case. The size test stands first so that begin() + 2
// is never past the end.
bool LooksLikeHex32(const std::string &text) {
  return text.size() == 10 && text.rfind("0x", 0) == 0 &&
         std::all_of(text.begin() + 2, text.end(),
                     [](char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); });
}

TEST_F(TraceTest, OpenProviderWritesItsWholeFrame) {
  EnableLog();
  AddReaderWithToken("Reader One", "TOKEN-1");
  Load();
  NCRYPT_PROV_HANDLE handle = 0;
  ASSERT_EQ(Open(handle, NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  const auto lines = LogLines();
  const auto entry = std::find(lines.begin(), lines.end(), "VELDAKSPOpenProvider - Entry");
  ASSERT_NE(entry, lines.end());
  // The banner belongs to the line before the entry, outside the frame that starts at it. Stepping
  // back is possible because loading has already put its start line into the log.
  EXPECT_EQ(*(entry - 1), kBanner);
  const std::vector<std::string> frame = FrameStartingAt(lines, *entry);
  // Eight lines are the least that the fixed indexes below and the step back of four from the end
  // rely on.
  ASSERT_GE(frame.size(), 8u);
  // The label takes 19 characters. The pointer behind it changes from run to run, so only its
  // shape is checked.
  EXPECT_EQ(frame[1].substr(0, 19), "phProvider       : ");
  EXPECT_TRUE(LooksLikeHex32(frame[1].substr(19))) << frame[1];
  EXPECT_EQ(frame[2], "pszProviderName  : Tarvonic KSP v1.0");
  EXPECT_EQ(frame[3], "dwFlags          : 0x00000040");
  EXPECT_TRUE(Contains(frame, "Defaulted to reader: Reader One"));
  EXPECT_TRUE(Contains(frame, "Caching provider instance"));
  char handleLine[64];
  // The trace shows the low 32 bits of the handle: 0x7F0012345678 would appear as 0x12345678. The
  // expected line therefore masks the handle in the same way.
  std::snprintf(handleLine, sizeof handleLine, "Provider handle retrieved: 0x%08X",
                static_cast<unsigned>(handle & 0xFFFFFFFF));
  EXPECT_TRUE(Contains(frame, handleLine));
  // A frame closes with the exit line, the banner and two empty lines. Comparing the last four in
  // one piece also shows that nothing was written between them.
  const std::vector<std::string> end(frame.end() - 4, frame.end());
  EXPECT_EQ(end, (std::vector<std::string>{"VELDAKSPOpenProvider - Exit: 0x00000000", kBanner, "", ""}));
  EXPECT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
}

TEST_F(TraceTest, LoadingWritesTheStartLineOnceAndTheInterfaceFrame) {
  EnableLog();
  Load();
  Ksp().FreeBuffer(nullptr);
  provider_.Reset();
  Load();  // attached already: no second start line
  const auto lines = LogLines();
  const std::string stars(66, '*');
  // rfind with position 0 matches at the start of the line only. The time after the prefix varies
  // and is left out of the comparison.
  const auto starts = std::count_if(lines.begin(), lines.end(), [&](const std::string &line) {
    return line.rfind(stars + " LOG START - ", 0) == 0;
  });
  EXPECT_EQ(starts, 1);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2].rfind(stars + " LOG START - ", 0), 0u);
  std::vector<std::string> frame = FrameStartingAt(lines, "GetKeyStorageInterface - Entry");
  // Nine lines with the table pointer. That one differs in each run, so it is checked by shape and
  // then erased, which leaves the eight fixed lines to compare literally.
  ASSERT_EQ(frame.size(), 9u);
  EXPECT_EQ(frame[2].substr(0, 18), "ppFunctionTable : ");
  EXPECT_TRUE(LooksLikeHex32(frame[2].substr(18))) << frame[2];
  frame.erase(frame.begin() + 2);
  const std::vector<std::string> expected = {
      "GetKeyStorageInterface - Entry",
      "pszProviderName : Tarvonic KSP v1.0",
      "dwFlags         : 0x00000000",
      "Function table retrieved - Tarvonic KSP 4, 2, 0, 1 x86 (Release Build)",
      "GetKeyStorageInterface - Exit: 0x00000000",
      kBanner,
      "",
      ""};
  EXPECT_EQ(frame, expected);
}

TEST_F(TraceTest, WithTheLogOffEveryLineStillGoesToTheDebuggerOutput) {
  SetString(kSdkKey, u"KSPLOG", u"00000000");
  // The path is valid although the switch is off, so a missing file can only come from the switch
  // and not from a missing path.
  SetString(kSdkKey, u"KSPDIR", Wide(LogPath()));
  Load();
  EXPECT_EQ(Ksp().FreeBuffer(nullptr), ERROR_SUCCESS);
  struct stat info {};
  EXPECT_NE(::stat(LogPath().c_str(), &info), 0) << "no log file while the log is off";
  const auto output = Lines(DebugOutput());
  // The lines cover both the start-up of the provider and one entry point call. The pvInput line
  // shows the null pointer passed to FreeBuffer above.
  for (const char *line : {"DebugClass ctor - Enter", "PinManager ctor - Entry",
                           "PKCS#11 library initialized successfully", "VELDAKSPFreeBuffer - Entry",
                           "pvInput: 0x00000000", "VELDAKSPFreeBuffer - Exit: 0x00000000"})
    EXPECT_TRUE(Contains(output, line)) << line;
}

TEST_F(TraceTest, FileLinesAreTheDebuggerLinesOfTheFrames) {
  EnableLog();
  AddReaderWithToken("Reader One", "TOKEN-1");
  Load();
  NCRYPT_PROV_HANDLE handle = 0;
  ASSERT_EQ(Open(handle), ERROR_SUCCESS);
  ASSERT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
  const auto output = Lines(DebugOutput());
  // The check goes one way: what the file holds must also be in the debugger output, which may
  // hold more.
  for (const std::string &line : FrameStartingAt(LogLines(), "VELDAKSPFreeProvider - Entry"))
    if (!line.empty()) {
      EXPECT_TRUE(Contains(output, line)) << line;
    }
}

TEST_F(TraceTest, APlantedLinkInPlaceOfTheLogIsNotWrittenThrough) {
  const std::string victim = LogPath() + ".victim";
  { std::ofstream(victim) << "kept"; }
  // The link has to be in place before Load, since the provider writes its first lines while
  // loading.
  ASSERT_EQ(::symlink(victim.c_str(), LogPath().c_str()), 0);
  EnableLog();
  Load();
  EXPECT_EQ(Ksp().FreeBuffer(nullptr), ERROR_SUCCESS);
  std::ifstream in(victim);
  // Text appended through the link or a truncation of its target would both change this content.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");
  EXPECT_TRUE(Contains(Lines(DebugOutput()), "VELDAKSPFreeBuffer - Entry")) << "the lines still go out";
}

using LoginTraceTest = LoginTest;

// The lines written after the first `from` lines of the log.
std::vector<std::string> LinesAfter(const std::vector<std::string> &lines, std::size_t from) {
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size())),
                                  lines.end());
}

// A login through the dialog (a wrong PIN, then the right one, which is cached), then one
// with the cached PIN: the login, the dialog, the PIN manager and its cache entry each
// write their part, in order, and no PIN.
TEST_F(LoginTraceTest, ALoginWritesEveryLineOfItsStepsInOrder) {
  const std::string serialLine = "pbSerial: 53 45 52 49 41 4C 2D 4C 4F 47 49 4E 20 20 20 20 ";  // "SERIAL-LOGIN" padded
  const std::vector<std::string> lookup = {
      "PIN Manager - Retrieving PIN from PIN Cache", serialLine, "cbSerial: 0x00000010",
      "PIN Manager - Iterating through PIN caches"};
  const std::vector<std::string> retrieve = {
      "Retrieving PIN length", "Retrieve PIN - Enter", "PIN buffer is NULL. Returning PIN length",
      "Initiating cleanup routine - RetrievePIN", "Cleanup routine success - RetrievePIN", "Retrieve PIN - Exit",
      "Retrieving PIN", "Retrieve PIN - Enter", "Securely retrieving pin",
      "Initiating cleanup routine - RetrievePIN", "Cleanup routine success - RetrievePIN", "Retrieve PIN - Exit",
      "Logging in to token", "Login - Entry", "Initiating login to cryptographic session"};
  const std::vector<std::string> start = {
      "Retrieving token info", "Setting cryptoki context", "Setting cryptoki session handle",
      "Setting pin cache context", "Setting slot serial number", "Entering critical section", "Checking PIN cache"};
  const std::vector<std::string> cleanup = {
      "Initiating cleanup routine - Login", "Deleting Login Dialog", "Securely clearing PIN buffer",
      "Pin buffer cleared", "Cleanup routine success - Login"};
  auto join = [](std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };

  const std::string triesLeft = "Incorrect PIN. Retries left: " + std::to_string(UserPin().errorLimit - 1);
  std::size_t before = LogLines().size();
  ASSERT_EQ(LoginWith("type " + kWrongPin + "\nok\nshift+home\ntype " + kRightPin + "\nok"), ERROR_SUCCESS)
      << Transcript();
  const std::vector<std::string> throughTheDialog = join({
      start, lookup, {"PIN Manager - PIN is not found", "PIN cache is empty"},
      retrieve, {triesLeft, "Initiating cleanup routine - OnBnClickedOk()", "Securely deleting PIN buffer",
                 "Releasing PIN cache lock"},
      retrieve, {"Login success", "Checking PIN cache setting", "Storing PIN to PIN cache",
                 "Checking PIN caching setting", "Creating cache to store token PIN", "Setting cache label",
                 "Setting PIN", "Encrypt - Output buffer is NULL, returning output length", "Saving cache to pool",
                 "PIN securely saved", "Initiating cleanup routine - OnBnClickedOk()", "Securely deleting PIN buffer",
                 "Releasing PIN cache lock", "Cleanup routine success - OnBnClickedOk()"},
      cleanup});
  EXPECT_EQ(LinesAfter(LogLines(), before), throughTheDialog);

  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  before = LogLines().size();
  ASSERT_EQ(LoginWith("cancel"), ERROR_SUCCESS);
  const std::vector<std::string> fromTheCache = join({
      start, lookup, {"PIN Manager - PIN buffer is NULL, returning PIN length",
                      "Decrypt - Output buffer is NULL. Returning data length", "Retrieving PIN from cache"},
      lookup, {"Decrypt - Output buffer is NULL. Returning data length"},
      cleanup});
  EXPECT_EQ(LinesAfter(LogLines(), before), fromTheCache);
}

}  // namespace
}  // namespace ksptest
