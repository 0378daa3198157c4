#include "app/cert_prop/cert_prop_control.h"

#include "platform/file_names.h"
#include "platform/process_snapshot.h"
#include "platform/program_path.h"
#include "platform/shared_memory.h"
#include "token/test_log.h"

#include <chrono>
#include <exception>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the flag word is little-endian");

namespace {

constexpr const char kProgramFile[] = "Ondrel.exe";
constexpr const char kFlagName[] = "KVSNFLAG";
constexpr const char kKeepOnUnplug[] = "NREMOVE";
constexpr std::uint32_t kFlagAfterStart = 0x10000000;

// How long a start waits for the new program to put its flag word in place.
constexpr auto kFlagWordWait = std::chrono::milliseconds(2000);
constexpr auto kFlagWordStep = std::chrono::milliseconds(10);

// The half of the word that a value leaves alone; nothing for a value not accepted.
std::optional<std::uint32_t> KeptHalf(std::uint32_t value) {
  switch (value) {
    case 0x10000000:
    case 0x11000000:
    case 0x10010000: return 0x0000FFFFu;
    case 0x00000001:
    case 0x00000011: return 0xFFFF0000u;
    default: return std::nullopt;
  }
}

// Until the started program has put its flag word in place, a flag set after the start
// would be lost. A word that was there before the start is either a running program's
// (the new one then ends at once) or a killed one's, which the new program replaces; kept
// open, it cannot be mistaken for the new one. A program that ended or never gets there is
// not waited for longer.
void WaitForFlagWord(platform::ProcessHandle &process, const platform::SharedMemory &before) {
  const auto wordBefore = before.Id();
  const auto deadline = std::chrono::steady_clock::now() + kFlagWordWait;
  for (;;) {
    const auto now = platform::OpenSharedMemory(kFlagName);
    if (now.error == ERROR_SUCCESS && now.memory.Id() != wordBefore) return;
    if (process.Wait(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kFlagWordStep);
  }
}

}  // namespace

CertPropLauncher::CertPropLauncher() : CertPropLauncher(platform::ProgramFolder()) {}

CertPropLauncher::CertPropLauncher(std::string programFolder)
    : m_programFolder(std::move(programFolder)) {}

CertPropLauncher::~CertPropLauncher() = default;

void CertPropLauncher::RunCertProp(bool install, bool remove) {
  if (!install) return;
  // The path is one argument of its own: no quoting, whatever characters it holds.
  const std::string program = m_programFolder + "/" + platform::NativeFileName(kProgramFile);
  std::vector<std::string> arguments;
  if (!remove) arguments.emplace_back(kKeepOnUnplug);

  const auto wordBefore = platform::OpenSharedMemory(kFlagName);
  auto start = platform::StartHiddenProcess(program, arguments);
  if (start.error == ERROR_SUCCESS) {
    theTestLog.Log("GORMIKFrm::RunCertProp() - Run certificate propagation... OK", true);
    WaitForFlagWord(start.process, wordBefore.memory);
  } else {
    theTestLog.LogValue("GORMIKFrm::RunCertProp() - ShellExecuteEx Error = ", start.error, true, true);
    theTestLog.Log("GORMIKFrm::RunCertProp() - Run certificate propagation... FAILED", true);
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastStart = std::move(start.process);
  }
  SetKVSNFlag(kFlagAfterStart);
}

void CertPropLauncher::CloseProcessHandle() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_lastStart.Close();
}

bool IsPropagationServiceRunning() {
  const std::string wanted = platform::NativeFileName(kProgramFile);
  try {
    for (const auto &process : platform::TakeProcessSnapshot()) {
      if (process.exeFileName == wanted) return true;
    }
  } catch (const std::exception &) {
    // A snapshot that cannot be taken counts as no program running.
  }
  return false;
}

std::uint32_t SetKVSNFlag(std::uint32_t value) {
  const auto opened = platform::OpenSharedMemory(kFlagName);
  if (opened.error != ERROR_SUCCESS) return opened.error;
  const auto mapped = platform::MapSharedMemory(opened.memory, sizeof(std::uint32_t));
  if (mapped.error != ERROR_SUCCESS) return mapped.error;
  const auto kept = KeptHalf(value);
  if (!kept) return ERROR_INVALID_PARAMETER;

  // One atomic change, so the program never reads a half cleared but not yet set.
  auto *word = static_cast<std::uint32_t *>(mapped.view.Data());
  std::uint32_t old = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  while (!__atomic_compare_exchange_n(word, &old, (old & *kept) | value, false, __ATOMIC_ACQ_REL,
                                      __ATOMIC_ACQUIRE)) {
  }
  return ERROR_SUCCESS;
}
