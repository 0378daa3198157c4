/*
 * Gives each test a private system root below the temporary folder, announced through
 * VELDA_SYSTEM_ROOT, and removes it afterwards together with the programs started in it. Journal
 * and trace are read from disk anew on each call, so a wait can poll them. WaitUntil is the
 * polling loop behind both the journal wait and the stop in TearDown.
 */
#include "cert_prop_fixture.h"

#include "platform/file_names.h"
#include "platform/process_snapshot.h"
#include "platform/program_path.h"
#include "platform/shared_memory.h"
#include "token/test_log.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// A file that does not exist gives an empty list, because the first getline already fails.
std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

void CertPropTest::SetUp() {
  const auto pattern = (std::filesystem::temp_directory_path() / "velda-certprop-XXXXXX").string();
  // mkdtemp writes the final name over the six X characters, so it needs a writable array that
  // ends in a null character.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  root_ = name.data();
  // Set before the launcher exists, because the programs it starts inherit the environment.
  ASSERT_EQ(::setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1), 0);
  theTestLog.SetEnabled(true);
  launcher_ = std::make_unique<CertPropLauncher>();
}

void CertPropTest::TearDown() {
  // Must come first: the search for running programs depends on the root, and reaping needs the
  // launcher.
  StopEveryOndrel();
  launcher_.reset();
  theTestLog.SetEnabled(false);
  ::unsetenv("VELDA_SYSTEM_ROOT");
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void CertPropTest::StopEveryOndrel() {
  // SIGTERM lets the program remove its flag word; SIGKILL only if it does not end.
  for (const pid_t pid : OndrelProcesses()) ::kill(pid, SIGTERM);
  if (!WaitUntil([] { return OndrelProcesses().empty(); })) {
    for (const pid_t pid : OndrelProcesses()) ::kill(pid, SIGKILL);
    ADD_FAILURE() << "Ondrel did not end on SIGTERM";
  }
  if (launcher_) launcher_->CloseProcessHandle();  // reaps the ended child
}

std::vector<std::string> CertPropTest::Journal() const {
  return ReadLines(root_ + "/devices/ondrel.log");
}

std::vector<std::string> CertPropTest::JournalLinesStartingWith(const std::string &prefix) const {
  std::vector<std::string> found;
  for (const auto &line : Journal()) {
    // compare cuts the count to the line's length, so a line shorter than the prefix simply does
    // not match.
    if (line.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
  }
  return found;
}

bool CertPropTest::WaitForJournalLine(const std::string &prefix) const {
  return WaitUntil([&] { return !JournalLinesStartingWith(prefix).empty(); });
}

std::vector<std::string> CertPropTest::TraceLines() const { return ReadLines(theTestLog.Path()); }

std::optional<std::uint32_t> CertPropTest::FlagWord() {
  const auto opened = platform::OpenSharedMemory("KVSNFLAG");
  if (opened.error != ERROR_SUCCESS) return std::nullopt;
  const auto mapped = platform::MapSharedMemory(opened.memory, 4);
  if (mapped.error != ERROR_SUCCESS) return std::nullopt;
  // Another process may change the word at the same time, hence the atomic read.
  return __atomic_load_n(static_cast<const std::uint32_t *>(mapped.view.Data()), __ATOMIC_ACQUIRE);
}

bool CertPropTest::WaitUntil(const std::function<bool()> &pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The condition is tested before the clock, so one that already holds returns at once without
  // sleeping.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::vector<pid_t> CertPropTest::OndrelProcesses() {
  std::vector<pid_t> pids;
  for (const auto &process : platform::TakeProcessSnapshot()) {
    if (process.exeFileName == "Ondrel") pids.push_back(process.pid);
  }
  return pids;
}

std::string CertPropTest::BuiltOndrel() {
  return platform::ProgramFolder() + "/" + platform::NativeFileName("Ondrel.exe");
}
