/*
 * Brings the registry and the certificate-propagation program into line with the store on a worker
 * thread. Apply raises a pending flag and starts Entry if no worker runs; Entry then takes a
 * snapshot, lets ApplyChanges act on each difference from m_applied, and loops until no request is
 * pending. A field of the applied record moves forward only once its step has succeeded, which is
 * how a failed one comes up again. m_mutex guards m_applied and the two flags, and is not held
 * during the writes, the wait for the program or the reporter call. NoteApplied has to come before
 * the first Apply, which otherwise returns false.
 */
#include "app/settings/settings_thread.h"

#include <system_error>

#include <wx/intl.h>

#include "app/settings/propagation_control.h"
#include "settings/gormik_settings.h"
#include "token/messages.h"

namespace {

constexpr std::uint32_t kFlagRestart = 0x11000000;
constexpr std::uint32_t kFlagAfterStart = 0x10000000;
constexpr std::uint32_t kFlagInstallationOff = 0x10010000;

// An empty log path is never written: the value keeps what it held.
constexpr long kNothingWritten = -1;

// Indexed by LogKind, so the order must match it. KSP has to stay last, because ApplyLogs leaves
// it out by stopping one short.
const char *const kLogNames[] = {"CSP", "PKCS #11", "KSP"};

wxString RegistryProblem(const wxString &what, long code) {
  return AppendErrorCode(wxString::Format(_("%s could not be written to the registry."), what),
                         static_cast<std::uint32_t>(code), wxEmptyString);
}

}  // namespace

SettingsThread::SettingsThread(GORMIKSettings &store, PropagationControl &control,
                               Reporter reporter, Timing timing)
    : m_store(store), m_control(control), m_reporter(std::move(reporter)), m_timing(timing) {}

// Wait only proves that the last pass is over; the thread may still be returning from Entry. It
// has to be joined as well, since destroying a joinable std::thread ends the process. With the
// default timing this can block for about ten seconds while a restart waits for the program.
SettingsThread::~SettingsThread() {
  Wait();
  if (m_thread.joinable()) m_thread.join();
}

// Taking a later snapshot would mark a value whose write had failed as applied, and no pass would
// try it again.
void SettingsThread::NoteApplied(const SettingsSnapshot &snapshot) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_applied) m_applied = snapshot;
}

bool SettingsThread::Apply() {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_applied) return false;
  // Set before the test of m_bRunning and under the same lock that Entry holds when it decides to
  // stop. A request is therefore either seen by the running worker or finds m_bRunning false and
  // starts a new one; none falls between.
  m_bPending = true;
  if (m_bRunning) return true;   // the running pass looks again when it ends
  // Joining with the mutex held cannot deadlock: a worker that cleared m_bRunning has released the
  // lock by now and does not take it again. Without the join, assigning a new thread to m_thread
  // would end the process.
  if (m_thread.joinable()) m_thread.join();   // a worker that has finished its last pass
  m_bRunning = true;
  try {
    m_thread = std::thread([this] { Entry(); });
  } catch (const std::system_error &) {
    // Both flags go back, or Wait and the destructor would block for a worker that does not exist.
    m_bRunning = false;
    m_bPending = false;
    return false;
  }
  return true;
}

// Must not be called from the reporter: m_bRunning is still true while the reporter runs on the
// worker, so the wait would never end. Calling Apply from there is possible and merely asks for
// one more pass.
void SettingsThread::Wait() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_idle.wait(lock, [this] { return !m_bRunning; });
}

bool SettingsThread::IsBusy() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_bRunning;
}

void SettingsThread::Entry() {
  for (;;) {
    SettingsSnapshot before;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (!m_bPending || !m_applied) {
        m_bRunning = false;
        m_idle.notify_all();
        return;
      }
      // Cleared before the store is read. A Save that arrives during the pass sets it again and
      // brings another pass; if this one had already picked up the new values, the next finds no
      // difference in them and writes nothing for them.
      m_bPending = false;
      before = *m_applied;
    }
    const SettingsSnapshot current =
        TakeSettingsSnapshot(m_store, before.is64BitOS, before.isWinVersion6);
    // Starts as a copy of what was in effect, so a field that no step touches or that fails keeps
    // its old value when the record replaces m_applied.
    Outcome outcome{before, {}};
    ApplyChanges(current, outcome);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_applied = outcome.applied;
    }
    if (!outcome.problems.empty() && m_reporter) {
      wxString message = _("The settings were saved, but not all of them could be applied:");
      for (const wxString &problem : outcome.problems) message += "\n" + problem;
      message += "\n" + wxString(_("They will be applied again at the next Save."));
      m_reporter(message);
    }
  }
}

// Runs onSuccess before returning, so the callers' lambdas may capture locals by reference. A
// skipped empty path counts as success: when a log path changes from a file name to empty, the
// record becomes empty too, and later passes neither repeat the attempt nor report it.
void SettingsThread::Check(long result, const wxString &what, Outcome &outcome,
                           const std::function<void()> &onSuccess) {
  if (result == ERROR_SUCCESS || result == kNothingWritten) {
    onSuccess();
  } else {
    outcome.problems.push_back(RegistryProblem(what, result));
  }
}

// The steps are independent, and a failure in one does not hold up the rest. If launchAtStartup
// goes from false to true and the write fails, the record stays false and the next pass tries
// again; if the user has switched it back to false by then, there is no difference and nothing is
// written.
void SettingsThread::ApplyChanges(const SettingsSnapshot &current, Outcome &outcome) {
  SettingsSnapshot &applied = outcome.applied;
  if (current.app.launchAtStartup != applied.app.launchAtStartup) {
    Check(m_store.SetLaunchAtStartupRegistry(current.app.launchAtStartup), _("The start-up entry"),
          outcome, [&] { applied.app.launchAtStartup = current.app.launchAtStartup; });
  }
  if (current.app.enablePinCache != applied.app.enablePinCache) {
    Check(m_store.SetPinCacheRegistry(current.app.enablePinCache, current.is64BitOS),
          _("The PIN cache setting"), outcome,
          [&] { applied.app.enablePinCache = current.app.enablePinCache; });
  }
  ApplyLogs(current, outcome);
  ApplyPropagation(current, outcome);
}

void SettingsThread::ApplyLogs(const SettingsSnapshot &current, Outcome &outcome) {
  // Without Windows 6.0 SP1 the loop covers kinds 0 and 1 only, as the snapshot leaves the KSP
  // record unread.
  const int kinds = current.isWinVersion6 ? 3 : 2;
  for (int kind = 0; kind < kinds; ++kind) {
    const LogKind logKind = static_cast<LogKind>(kind);
    const LoggingPreference &now = current.logs[static_cast<std::size_t>(kind)];
    LoggingPreference &done = outcome.applied.logs[static_cast<std::size_t>(kind)];
    const wxString name = kLogNames[kind];
    const wxString switch86 = wxString::Format(_("The %s log switch for 32-bit applications"), name);
    const wxString path86 = wxString::Format(_("The %s log file for 32-bit applications"), name);
    // 32-bit Windows has a single registry view, so the calls without a view argument are used and
    // the 64-bit fields are skipped. Below, the last argument selects the view: false for 32-bit
    // applications, true for 64-bit ones.
    if (!current.is64BitOS) {
      if (now.enable86 != done.enable86) {
        Check(m_store.SetLogEnabledRegistry(logKind, now.enable86), switch86, outcome,
              [&] { done.enable86 = now.enable86; });
      }
      if (now.location86 != done.location86) {
        Check(m_store.SetLogLocationRegistry(logKind, now.location86), path86, outcome,
              [&] { done.location86 = now.location86; });
      }
      continue;
    }
    if (now.enable86 != done.enable86) {
      Check(m_store.SetLogEnabledRegistryView(logKind, now.enable86, false), switch86, outcome,
            [&] { done.enable86 = now.enable86; });
    }
    if (now.location86 != done.location86) {
      Check(m_store.SetLogLocationRegistryView(logKind, now.location86, false), path86, outcome,
            [&] { done.location86 = now.location86; });
    }
    if (now.enable64 != done.enable64) {
      Check(m_store.SetLogEnabledRegistryView(logKind, now.enable64, true),
            wxString::Format(_("The %s log switch for 64-bit applications"), name), outcome,
            [&] { done.enable64 = now.enable64; });
    }
    if (now.location64 != done.location64) {
      Check(m_store.SetLogLocationRegistryView(logKind, now.location64, true),
            wxString::Format(_("The %s log file for 64-bit applications"), name), outcome,
            [&] { done.location64 = now.location64; });
    }
  }
}

// The two certificate settings are handled as a pair, because Restart hands both to the program.
// While installation is off, a change of removeCertificate alone only sets the same flag again;
// its value reaches Restart when installation is next turned on.
void SettingsThread::ApplyPropagation(const SettingsSnapshot &current, Outcome &outcome) {
  ApplicationSettings &done = outcome.applied.app;
  if (current.app.installCertificate == done.installCertificate &&
      current.app.removeCertificate == done.removeCertificate) {
    return;
  }
  if (!current.app.installCertificate) {
    // The program stays; it is told to stop installing. A program that does not run has
    // no flag word, and nothing to be told.
    m_control.SetFlag(kFlagInstallationOff);
  } else {
    m_control.SetFlag(kFlagRestart);
    // Restart must not run while the old program is still there. On a timeout the method returns
    // before the record is updated, so both settings still differ and the next pass repeats the
    // whole sequence.
    if (!WaitForProgramEnd()) {
      // Rounds up to whole seconds, so a short timeout is not shown as 0: 10000 ms gives 10999 /
      // 1000 = 10, 1500 ms gives 2 and 50 ms gives 1.
      outcome.problems.push_back(wxString::Format(
          _("The certificate propagation program did not end within %d seconds, so it was not "
            "started again with the new settings."),
          static_cast<int>((m_timing.programEndTimeout.count() + 999) / 1000)));
      return;
    }
    m_control.Restart(current.app.installCertificate, current.app.removeCertificate);
    // Comes after Restart because the flag word exists only while the program runs.
    m_control.SetFlag(kFlagAfterStart);
  }
  done.installCertificate = current.app.installCertificate;
  done.removeCertificate = current.app.removeCertificate;
}

// Looks before it checks the time, so a program that is not running costs no delay and even a zero
// timeout gets one look. The steady clock keeps a change of the system time from shortening or
// stretching the wait. With the defaults there are at most about 200 looks, 50 ms apart.
bool SettingsThread::WaitForProgramEnd() {
  const auto deadline = std::chrono::steady_clock::now() + m_timing.programEndTimeout;
  while (m_control.IsRunning()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(m_timing.programEndStep);
  }
  return true;
}
