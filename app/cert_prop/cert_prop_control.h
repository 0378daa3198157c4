// Start and steering of the certificate-propagation program "Ondrel.exe" of the program
// folder, through its shared flag word "KVSNFLAG".
#pragma once

#include "platform/process_start.h"

#include <cstdint>
#include <mutex>
#include <string>

// The main window's launch record of the program.
class CertPropLauncher {
 public:
  CertPropLauncher();
  // Starts the program from this folder instead of the running program's own.
  explicit CertPropLauncher(std::string programFolder);
  ~CertPropLauncher();
  CertPropLauncher(const CertPropLauncher &) = delete;
  CertPropLauncher &operator=(const CertPropLauncher &) = delete;

  // Starts the program hidden when `install`; "NREMOVE" when not `remove`. Then sets the
  // flag word's high half to 0x1000, after waiting (at most 2 s, less when the program
  // ends) for a started program to create the word. A failed start is only traced; the
  // word is set all the same. Nothing at all when `install` is false.
  void RunCertProp(bool install, bool remove);

  // Gives up the process handle of the last start, before the program is started again.
  void CloseProcessHandle();

 private:
  const std::string m_programFolder;
  std::mutex m_mutex;  // the GUI thread and the settings thread both start the program
  platform::ProcessHandle m_lastStart;
};

bool IsPropagationServiceRunning();
// 0, 87 for a value outside the five accepted ones, or the error of the failed open or map.
std::uint32_t SetKVSNFlag(std::uint32_t value);
