// Start and steering of the certificate-propagation program "Ondrel.exe" of the program
// folder, through its shared flag word "KVSNFLAG".
#pragma once

#include <cstdint>

// The main window's launch record of the program.
class CertPropLauncher {
 public:
  CertPropLauncher();
  ~CertPropLauncher();
  CertPropLauncher(const CertPropLauncher &) = delete;
  CertPropLauncher &operator=(const CertPropLauncher &) = delete;

  // Starts the program hidden when `install`; "NREMOVE" when not `remove`. Then sets the
  // flag word's high half to 0x1000. Nothing at all when `install` is false.
  void RunCertProp(bool install, bool remove);
};

bool IsPropagationServiceRunning();
// 0, 87 for a value outside the five accepted ones, or the error of the failed open or map.
std::uint32_t SetKVSNFlag(std::uint32_t value);
