/*
 * Gives each settings test a private system root and the helpers to read, write and predict the
 * configuration file inside it. The fixture creates a temporary folder in SetUp and publishes it
 * through the VELDA_SYSTEM_ROOT environment variable; TearDown clears the variable and deletes the
 * folder. As the variable belongs to the whole process, only one root can be in force at a time.
 * The expected contents come from DefaultLines, whose order the tests rely on when they pick a
 * line by its index.
 */
#include "settings_test_support.h"

#include "platform/system_root.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/stat.h>

namespace settings_test {

namespace fs = std::filesystem;

TempSystemRoot::TempSystemRoot() {
  std::string pattern = (fs::temp_directory_path() / "settings-root-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern holds the real folder name
  // afterwards. If it fails, the constructor throws before the variable is set, and nothing needs
  // undoing.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a root");
  m_path = pattern;
  ::setenv("VELDA_SYSTEM_ROOT", pattern.c_str(), 1);
}

TempSystemRoot::~TempSystemRoot() {
  ::unsetenv("VELDA_SYSTEM_ROOT");
  std::error_code ignored;
  // The error_code overload reports a failed removal instead of throwing it, because an exception
  // leaving a destructor would end the test program.
  fs::remove_all(m_path, ignored);
}

void SystemRootTest::SetUp() { m_root = std::make_unique<TempSystemRoot>(); }

void SystemRootTest::TearDown() { m_root.reset(); }

fs::path SystemRootTest::ConfigFolder() const { return Root() / "Windows" / "Temp" / "TAVLEN"; }

fs::path SystemRootTest::ConfigPath() const { return ConfigFolder() / "TAVLEN.CFG"; }

void SystemRootTest::WriteConfig(const std::string &contents) const {
  // Needed because an output stream creates no folders; folders that already exist are accepted.
  fs::create_directories(ConfigFolder());
  WriteFile(ConfigPath(), contents);
}

std::string SystemRootTest::ReadConfig() const { return ReadFile(ConfigPath()); }

std::vector<std::string> SystemRootTest::ConfigLines() const {
  std::vector<std::string> lines;
  std::istringstream stream(ReadConfig());
  // Splits at LF and leaves any CR on its line. The LF that ends the file adds no empty line:
  // "a=1\nb=2\n" gives two lines.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

void SystemRootTest::SetMachine(bool is64Bit, bool isAdministrator) const {
  platform::MachineFacts facts;
  facts.is64Bit = is64Bit;
  facts.isAdministrator = isAdministrator;
  // Both facts are saved together, so a call replaces the whole description of the machine, not
  // just one half.
  ASSERT_TRUE(platform::SaveMachineFacts(facts));
}

std::string ExpectedProgramFolder() {
  // canonical follows the /proc link to the real program file. A test program at /b/bin/tests
  // gives /b/bin here and /b as the log folder.
  return fs::canonical("/proc/self/exe").parent_path().string();
}

std::string ExpectedLogFolder() { return fs::path(ExpectedProgramFolder()).parent_path().string(); }

std::vector<std::string> DefaultLines(bool is64Bit) {
  const std::string logs = ExpectedLogFolder() + "/Middleware/Logs/";
  // On a 32-bit machine only the path is left out. The key keeps its line, as in
  // "StrCsp64LogLocation=", so the indexes are the same on both kinds of machine.
  const auto log64 = [&](const char *name) { return is64Bit ? logs + name : std::string(); };
  return {
      "StrDefaultLanguage=en",
      "BoolLaunchAtStartup=0",
      "BoolMinimizeToTray=0",
      "BoolAskOnExit=1",
      "BoolAskToChangeDefaultPin=1",
      "BoolAutoLogout=0",
      "IntAutoLogoutTime=1",
      "BoolInstallCertificate=1",
      "BoolRemoveCertificate=1",
      "BoolEnablePinCache=1",
      "StrTokenLabel=VELDA",
      "BoolAppendSerialNumberToLabel=0",
      "IntMaxRsaKeyPairs=10",
      "IntUserPinType=0",
      "IntUserPinErrorLimit=8",
      "StrDefaultUserPinValue=40971536",
      "IntUserPinMinLen=4",
      "IntUserPinMaxLen=8",
      "BoolRandomUserPinUseNumbers=1",
      "BoolRandomUserPinUseUppercaseLetters=1",
      "BoolRandomUserPinUseLowercaseLetters=1",
      "BoolRandomUserPinUseSymbols=1",
      "IntSoPinType=0",
      "IntSoPinErrorLimit=8",
      "StrDefaultSoPinValue=40971536",
      "IntSoPinMinLen=4",
      "IntSoPinMaxLen=8",
      "BoolRandomSoPinUseNumbers=1",
      "BoolRandomSoPinUseUppercaseLetters=1",
      "BoolRandomSoPinUseLowercaseLetters=1",
      "BoolRandomSoPinUseSymbols=1",
      "BoolEnableCsp86Log=0",
      "StrCsp86LogLocation=" + logs + "CSP_x86.LOG",
      "BoolEnableCsp64Log=0",
      "StrCsp64LogLocation=" + log64("CSP_x64.LOG"),
      "BoolEnableKsp86Log=0",
      "StrKsp86LogLocation=" + logs + "KSP_x86.LOG",
      "BoolEnableKsp64Log=0",
      "StrKsp64LogLocation=" + log64("KSP_x64.LOG"),
      "BoolEnablePkcs86Log=0",
      "StrPkcs86LogLocation=" + logs + "PKCS_x86.LOG",
      "BoolEnablePkcs64Log=0",
      "StrPkcs64LogLocation=" + log64("PKCS_x64.LOG"),
  };
}

std::string JoinLines(const std::vector<std::string> &lines, const std::string &lineEnd) {
  std::string text;
  // The line end also follows the last line, and an empty list gives an empty text.
  for (const std::string &line : lines) text += line + lineEnd;
  return text;
}

std::string ReadFile(const fs::path &path) {
  // Binary mode leaves line ends as they are on disk, so tests can look for a stray CR.
  std::ifstream stream(path, std::ios::binary);
  if (!stream) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

void WriteFile(const fs::path &path, const std::string &contents) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream << contents;
  // The stream buffers its output, so a failed write may show only at the flush. The same check
  // catches a file that could not be opened.
  if (!stream.flush()) throw std::runtime_error("cannot write " + path.string());
}

unsigned PermissionBits(const fs::path &path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("no " + path.string());
  // lstat describes a link itself and not its target. The octal mask drops the file type and keeps
  // the permission bits, so a mode of 0100600 becomes 0600.
  return status.st_mode & 07777;
}

}  // namespace settings_test
