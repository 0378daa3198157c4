// Carries saved settings to where they take effect outside the program: the start-up entry,
// the registry values that the maker's components read, and the certificate-propagation
// program, which is restarted or told that installation is off.
//
// One worker at a time: a Save while a pass runs is merged into one more pass, and every
// pass reads the store right before it acts, so the last saved values always win. Only
// what differs from what was last applied is written; a value that could not be written
// stays "not applied" and is tried again by the next pass. The worker touches no window:
// problems go to the reporter, on the worker's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <wx/string.h>

#include "app/settings/settings_snapshot.h"

class GORMIKSettings;
class PropagationControl;

class SettingsThread {
 public:
  using Reporter = std::function<void(const wxString &message)>;

  struct Timing {
    // How long a restart waits for the running program to end, and how often it looks.
    std::chrono::milliseconds programEndTimeout{10000};
    std::chrono::milliseconds programEndStep{50};
  };

  SettingsThread(GORMIKSettings &store, PropagationControl &control, Reporter reporter,
                 Timing timing);
  SettingsThread(GORMIKSettings &store, PropagationControl &control, Reporter reporter)
      : SettingsThread(store, control, std::move(reporter), Timing()) {}
  // Waits for a running pass.
  ~SettingsThread();
  SettingsThread(const SettingsThread &) = delete;
  SettingsThread &operator=(const SettingsThread &) = delete;

  // What is in effect before the first Save; later calls keep what the passes applied.
  void NoteApplied(const SettingsSnapshot &snapshot);
  // Starts a pass, or merges into the running one; false when no worker could be started
  // (the settings stay saved, not applied).
  bool Apply();
  // Returns once no pass runs.
  void Wait();
  bool IsBusy() const;

  // Runs the passes on the calling thread until none is asked for.
  void Entry();

 private:
  struct Outcome {
    SettingsSnapshot applied;
    std::vector<wxString> problems;
  };
  void ApplyChanges(const SettingsSnapshot &current, Outcome &outcome);
  void ApplyLogs(const SettingsSnapshot &current, Outcome &outcome);
  void ApplyPropagation(const SettingsSnapshot &current, Outcome &outcome);
  bool WaitForProgramEnd();
  void Check(long result, const wxString &what, Outcome &outcome, const std::function<void()> &onSuccess);

  GORMIKSettings &m_store;
  PropagationControl &m_control;
  Reporter m_reporter;
  const Timing m_timing;

  mutable std::mutex m_mutex;
  std::condition_variable m_idle;
  std::optional<SettingsSnapshot> m_applied;
  bool m_bPending = false;
  bool m_bRunning = false;
  std::thread m_thread;
};
