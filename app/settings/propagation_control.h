// What the settings application needs of the certificate-propagation program: its flag
// word, whether it runs, and its start through the main window's launch record.
#pragma once

#include <cstdint>

class CertPropLauncher;

class PropagationControl {
 public:
  virtual ~PropagationControl() = default;
  virtual std::uint32_t SetFlag(std::uint32_t value) = 0;
  virtual bool IsRunning() = 0;
  // Gives up the handle of the last start, then starts the program anew.
  virtual void Restart(bool install, bool remove) = 0;
};

// The real program, started through the launch record.
class LaunchedPropagationControl : public PropagationControl {
 public:
  explicit LaunchedPropagationControl(CertPropLauncher &launcher) : m_launcher(launcher) {}
  std::uint32_t SetFlag(std::uint32_t value) override;
  bool IsRunning() override;
  void Restart(bool install, bool remove) override;

 private:
  CertPropLauncher &m_launcher;
};
