// The application of saved settings: only what changed reaches the registry and the start-up
// entry, in the views the machine has; the propagation program is restarted or told that
// installation is off; failures are reported and tried again.
#include "app/settings/settings_thread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/settings/propagation_control.h"
#include "platform/system_root.h"
#include "registry_reader.h"
#include "settings/gormik_settings.h"
#include "tests/settings/settings_test_support.h"

namespace {

using namespace std::chrono_literals;
using settingsapplytest::Changes;
using settingsapplytest::ReadValues;
using settingsapplytest::RegistryDump;

// Records what the worker tells the program; "running" as the test says.
class FakePropagation : public PropagationControl {
 public:
  // Called on the worker thread while a test may be polling Calls(), hence the lock. The value is
  // recorded as eight hex digits, so 0x11000000 reads "flag 11000000".
  std::uint32_t SetFlag(std::uint32_t value) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back("flag " + Hex(value));
    return 0;
  }
  // Reads m_running without the lock, so a test calls SetRunning while no pass is running and
  // changes the answer later through an atomic or the clock.
  bool IsRunning() override { return m_running(); }
  void Restart(bool install, bool remove) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back(std::string("restart install=") + (install ? "1" : "0") +
                      " remove=" + (remove ? "1" : "0"));
  }
  // Returns a copy, which the caller can compare while the worker goes on adding calls.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  void SetRunning(std::function<bool()> running) { m_running = std::move(running); }

 private:
  static std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(value));
    return text;
  }
  std::mutex m_mutex;
  std::vector<std::string> m_calls;
  // Not running by default, so a restart goes ahead without waiting.
  std::function<bool()> m_running = [] { return false; };
};

struct Machine {
  bool is64Bit;
  bool isWinVersion6;
};

class SettingsThreadTest : public settings_test::SystemRootTest {
 protected:
  // Builds everything a pass needs, in a fixed order: the machine facts, the registry keys, the
  // store, the worker and its starting snapshot. The keys are created under administrator facts,
  // and the requested rights are saved afterwards, so a test without rights still has keys to be
  // refused on.
  void Prepare(Machine machine, bool isAdministrator = true) {
    m_machine = machine;
    // The maker's setup, run by an administrator, created the keys.
    SaveFacts(true);
    settingsapplytest::CreateMakerKeys(machine.is64Bit);
    SaveFacts(isAdministrator);
    m_store = std::make_unique<GORMIKSettings>();
    SettingsThread::Timing timing;
    // Short times keep the test of a program that never ends quick; the step is how long the
    // worker pauses between looks.
    timing.programEndTimeout = 300ms;
    timing.programEndStep = 10ms;
    m_thread = std::make_unique<SettingsThread>(
        *m_store, *m_program,
        [this](const wxString &message) {
          // The worker reports from its own thread, so the list is guarded here and in Reports().
          std::lock_guard<std::mutex> lock(m_reportsMutex);
          m_reports.push_back(message.utf8_string());
        },
        timing);
    // Records the stored values as already applied, so the first save is compared with them.
    m_thread->NoteApplied(Snapshot());
  }
  // The worker goes first, because it refers to the store and the program and its report callback
  // uses members of this fixture. Resetting it waits for a running pass. Both pointers may be
  // null, as the tests do not all call Prepare.
  void TearDown() override {
    m_thread.reset();
    m_store.reset();
    SystemRootTest::TearDown();
  }
  // Takes the machine's kind from m_machine, which therefore has to be set before this is called.
  void SaveFacts(bool isAdministrator) {
    platform::MachineFacts facts;
    facts.is64Bit = m_machine.is64Bit;
    facts.isVersion60Sp1OrLater = m_machine.isWinVersion6;
    facts.isAdministrator = isAdministrator;
    ASSERT_TRUE(platform::SaveMachineFacts(facts));
  }
  SettingsSnapshot Snapshot() const {
    return TakeSettingsSnapshot(*m_store, m_machine.is64Bit, m_machine.isWinVersion6);
  }
  // A Save: the store holds the new values, then the worker runs and ends.
  RegistryDump SaveAndApply(const std::function<void(GORMIKSettings &)> &change) {
    // Returns what one save changed in the registry. The store is changed on the test's thread
    // before the worker starts, and the second reading waits for the pass to end.
    const RegistryDump before = ReadValues(m_machine.is64Bit);
    change(*m_store);
    // EXPECT is used because ASSERT cannot appear in a function that returns a value.
    EXPECT_TRUE(m_thread->Apply());
    m_thread->Wait();
    return Changes(before, ReadValues(m_machine.is64Bit));
  }
  std::vector<std::string> Reports() {
    std::lock_guard<std::mutex> lock(m_reportsMutex);
    return m_reports;
  }

  Machine m_machine{true, true};
  std::unique_ptr<FakePropagation> m_program = std::make_unique<FakePropagation>();
  std::unique_ptr<GORMIKSettings> m_store;
  std::unique_ptr<SettingsThread> m_thread;
  std::mutex m_reportsMutex;
  std::vector<std::string> m_reports;
};

// The start-up entry is a command line, so the path is quoted to survive spaces in the folder.
std::string Launcher() {
  return "\"" + settings_test::ExpectedProgramFolder() + "/TAVLENLauncher\"";
}

struct ChangeCase {
  const char *what;
  Machine machine;
  std::function<void(GORMIKSettings &)> change;
  // The complete set of changed values; an extra write fails the row just as a missing one does.
  RegistryDump expected;
};

const Machine k64{true, true};
const Machine k32{false, true};
const Machine k64Old{true, false};
const Machine k32Old{false, false};

const std::vector<ChangeCase> &ChangeCases() {
  static const std::vector<ChangeCase> cases{
      {"nothing changed", k64, [](GORMIKSettings &) {}, {}},
      {"start-up on, 64-bit: the program's own view", k64,
       [](GORMIKSettings &s) { s.SetLaunchAtStartup(true); }, {{"32:BREVIL", Launcher()}}},
      {"start-up on, 32-bit", k32, [](GORMIKSettings &s) { s.SetLaunchAtStartup(true); },
       {{"0:BREVIL", Launcher()}}},
      {"PIN cache off, 64-bit: both views", k64,
       [](GORMIKSettings &s) { s.SetEnablePinCache(false); },
       {{"64:PINCACHE", "00000000"}, {"32:PINCACHE", "00000000"}}},
      {"PIN cache off, 32-bit", k32, [](GORMIKSettings &s) { s.SetEnablePinCache(false); },
       {{"0:PINCACHE", "00000000"}}},
      {"CSP log for 32-bit applications, 64-bit machine", k64,
       [](GORMIKSettings &s) { s.SetEnableCsp86Log(true); }, {{"32:CSPLOG", "00000001"}}},
      {"CSP log path, 32-bit machine: the default view", k32,
       [](GORMIKSettings &s) { s.SetCsp86LogLocation("/logs/csp.log"); },
       {{"0:CSPDIR", "/logs/csp.log"}}},
      {"PKCS #11 log for 64-bit applications", k64,
       [](GORMIKSettings &s) { s.SetEnablePkcs64Log(true); }, {{"64:PKCLOG", "00000001"}}},
      {"KSP log path for 64-bit applications", k64,
       [](GORMIKSettings &s) { s.SetKsp64LogLocation("/logs/KSP.log"); },
       {{"64:KSPDIR", "/logs/KSP.log"}}},
      {"an emptied log path writes nothing and is no failure", k64,
       [](GORMIKSettings &s) { s.SetCsp86LogLocation(""); }, {}},
      {"a path that differs only in case", k64,
       [](GORMIKSettings &s) {
         s.SetPkcs86LogLocation(s.GetPkcs86LogLocation().Upper());
       },
       {}},  // filled in below: the upper-case path itself
      {"64-bit values are not compared on a 32-bit machine", k32,
       [](GORMIKSettings &s) {
         s.SetEnableCsp64Log(true);
         s.SetPkcs64LogLocation("/logs/p64.log");
       },
       {}},
      {"KSP values are not compared before Windows 6.0 SP1", k64Old,
       [](GORMIKSettings &s) {
         s.SetEnableKsp86Log(true);
         s.SetKsp64LogLocation("/logs/k.log");
       },
       {}},
      {"KSP on a 32-bit machine with 6.0 SP1", k32, [](GORMIKSettings &s) { s.SetEnableKsp86Log(true); },
       {{"0:KSPLOG", "00000001"}}},
      {"everything together, 64-bit", k64,
       [](GORMIKSettings &s) {
         s.SetLaunchAtStartup(true);
         s.SetEnablePinCache(false);
         s.SetEnableCsp86Log(true);
         s.SetCsp86LogLocation("/l/c86");
         s.SetEnableCsp64Log(true);
         s.SetCsp64LogLocation("/l/c64");
         s.SetEnablePkcs86Log(true);
         s.SetPkcs64LogLocation("/l/p64");
         s.SetEnableKsp64Log(true);
         s.SetKsp86LogLocation("/l/k86");
       },
       {{"32:BREVIL", Launcher()},
        {"64:PINCACHE", "00000000"},
        {"32:PINCACHE", "00000000"},
        {"32:CSPLOG", "00000001"},
        {"32:CSPDIR", "/l/c86"},
        {"64:CSPLOG", "00000001"},
        {"64:CSPDIR", "/l/c64"},
        {"32:PKCLOG", "00000001"},
        {"64:PKCDIR", "/l/p64"},
        {"64:KSPLOG", "00000001"},
        {"32:KSPDIR", "/l/k86"}}},
      {"everything together, 32-bit before 6.0 SP1", k32Old,
       [](GORMIKSettings &s) {
         s.SetLaunchAtStartup(true);
         s.SetEnablePinCache(false);
         s.SetEnablePkcs86Log(true);
         s.SetPkcs86LogLocation("/l/p86");
         s.SetEnableKsp86Log(true);
       },
       {{"0:BREVIL", Launcher()},
        {"0:PINCACHE", "00000000"},
        {"0:PKCLOG", "00000001"},
        {"0:PKCDIR", "/l/p86"}}},
  };
  return cases;
}

// Runs each row on a machine of its own and compares the whole difference. On a 64-bit machine the
// start-up entry goes to the 32-bit view, the PIN cache value to both, and a log value to the view
// of the applications it serves.
TEST_F(SettingsThreadTest, WritesExactlyWhatChangedInTheMachinesViews) {
  for (const ChangeCase &c : ChangeCases()) {
    SCOPED_TRACE(c.what);
    // Also done for the first row, so that every row starts from the same state.
    TearDown();
    SetUp();
    Prepare(c.machine);
    RegistryDump expected = c.expected;
    if (std::string(c.what) == "a path that differs only in case") {
      // The default path is known only once Prepare has made the store, so this row cannot carry
      // it. It is read before the change and put in upper case here, just as the row's own change
      // does.
      expected["32:PKCDIR"] = m_store->GetPkcs86LogLocation().Upper().utf8_string();
    }
    EXPECT_EQ(SaveAndApply(c.change), expected);
    EXPECT_TRUE(Reports().empty());
    EXPECT_TRUE(m_program->Calls().empty()) << "the program is not touched";
  }
}

// Each successful pass becomes the new basis of comparison: the switch is written once, an
// unchanged save writes nothing, and turning it off writes a zero instead of deleting the value.
TEST_F(SettingsThreadTest, ASecondSaveComparesWithWhatTheFirstApplied) {
  Prepare(k64);
  EXPECT_EQ(SaveAndApply([](GORMIKSettings &s) { s.SetEnableCsp86Log(true); }),
            (RegistryDump{{"32:CSPLOG", "00000001"}}));
  EXPECT_EQ(SaveAndApply([](GORMIKSettings &) {}), RegistryDump{});
  EXPECT_EQ(SaveAndApply([](GORMIKSettings &s) { s.SetEnableCsp86Log(false); }),
            (RegistryDump{{"32:CSPLOG", "00000000"}}));
}

// A value that could not be written is not counted as applied, so it still differs from the store
// at the next save and is written then.
TEST_F(SettingsThreadTest, ARefusedWriteIsReportedAndTriedAgainAtTheNextSave) {
  Prepare(k64, /*isAdministrator=*/false);
  EXPECT_EQ(SaveAndApply([](GORMIKSettings &s) {
              s.SetEnablePinCache(false);
              s.SetLaunchAtStartup(true);
            }),
            RegistryDump{});
  // Both failures of one pass arrive in a single report.
  ASSERT_EQ(Reports().size(), 1u);
  const std::string report = Reports()[0];
  EXPECT_NE(report.find("The PIN cache setting could not be written"), std::string::npos) << report;
  EXPECT_NE(report.find("The start-up entry could not be written"), std::string::npos) << report;
  // Windows error 5 is access denied.
  EXPECT_NE(report.find("0x00000005"), std::string::npos) << report;

  // Gives the rights back without rebuilding the worker, which has to remember what failed.
  SaveFacts(/*isAdministrator=*/true);
  EXPECT_EQ(SaveAndApply([](GORMIKSettings &) {}),
            (RegistryDump{{"64:PINCACHE", "00000000"},
                          {"32:PINCACHE", "00000000"},
                          {"32:BREVIL", Launcher()}}))
      << "nothing new was saved, yet the values that failed are written now";
  EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(SettingsThreadTest, WithoutTheSdkKeyTheFailureIsReported) {
  // Prepare is not used here, since it would create the very keys that have to be absent.
  m_machine = k32;
  SaveFacts(true);
  m_store = std::make_unique<GORMIKSettings>();
  m_thread = std::make_unique<SettingsThread>(*m_store, *m_program, [this](const wxString &m) {
    std::lock_guard<std::mutex> lock(m_reportsMutex);
    m_reports.push_back(m.utf8_string());
  });
  m_thread->NoteApplied(Snapshot());
  m_store->SetEnablePkcs86Log(true);
  ASSERT_TRUE(m_thread->Apply());
  m_thread->Wait();
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("PKCS #11 log switch for 32-bit applications"), std::string::npos);
  // Windows error 2 means that the key was not found.
  EXPECT_NE(Reports()[0].find("0x00000002"), std::string::npos) << Reports()[0];
}

struct PropagationCase {
  const char *what;
  std::function<void(GORMIKSettings &)> before;  // the state already in effect
  std::function<void(GORMIKSettings &)> change;
  // The exact calls in order; a restart is three of them.
  std::vector<std::string> calls;
};

TEST_F(SettingsThreadTest, ThePropagationProgramIsRestartedOrToldInstallationIsOff) {
  // A restart raises the flag 11000000 to make the program end, starts it with the new choices and
  // puts the flag back to 10000000. With installation off there is nothing to restart, so 10010000
  // alone is sent, even when it was removal that changed.
  const std::vector<PropagationCase> cases{
      {"remove off while installation stays on", [](GORMIKSettings &) {},
       [](GORMIKSettings &s) { s.SetRemoveCertificate(false); },
       {"flag 11000000", "restart install=1 remove=0", "flag 10000000"}},
      {"installation off", [](GORMIKSettings &) {},
       [](GORMIKSettings &s) { s.SetInstallCertificate(false); }, {"flag 10010000"}},
      {"installation on again", [](GORMIKSettings &s) { s.SetInstallCertificate(false); },
       [](GORMIKSettings &s) { s.SetInstallCertificate(true); },
       {"flag 11000000", "restart install=1 remove=1", "flag 10000000"}},
      {"remove changed while installation is off",
       [](GORMIKSettings &s) { s.SetInstallCertificate(false); },
       [](GORMIKSettings &s) { s.SetRemoveCertificate(false); }, {"flag 10010000"}},
  };
  for (const PropagationCase &c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Gives the row an empty call list. TearDown has already ended the worker that referred to the
    // old object.
    m_program = std::make_unique<FakePropagation>();
    m_machine = k64;
    SaveFacts(true);
    settingsapplytest::CreateMakerKeys(true);
    {
      // Saves the starting state through a store that is gone before Prepare opens its own, so
      // Prepare's snapshot takes that state as already applied.
      GORMIKSettings store;
      c.before(store);
    }
    Prepare(k64);
    SaveAndApply(c.change);
    EXPECT_EQ(m_program->Calls(), c.calls);
    EXPECT_TRUE(Reports().empty());
  }
}

TEST_F(SettingsThreadTest, WaitsForTheProgramToEndBeforeItStartsItAgain) {
  Prepare(k64);
  std::atomic<int> looks{0};
  // Answers true for looks 1 to 4 and false for the fifth, so exactly five looks show that the
  // worker stops asking once the program has ended. The counter is atomic because the worker
  // increments it.
  m_program->SetRunning([&] { return ++looks < 5; });
  SaveAndApply([](GORMIKSettings &s) { s.SetRemoveCertificate(false); });
  EXPECT_EQ(looks.load(), 5);
  EXPECT_EQ(m_program->Calls(), (std::vector<std::string>{"flag 11000000", "restart install=1 remove=0",
                                                         "flag 10000000"}));
}

TEST_F(SettingsThreadTest, AProgramThatDoesNotEndIsReportedAndTheRestartTriedAgain) {
  Prepare(k64);
  // The program never ends, so the worker has to give up after the 300 ms set in Prepare.
  m_program->SetRunning([] { return true; });
  const auto started = std::chrono::steady_clock::now();
  SaveAndApply([](GORMIKSettings &s) { s.SetRemoveCertificate(false); });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "the wait is bounded";
  // No restart follows, so two copies cannot run at once.
  EXPECT_EQ(m_program->Calls(), std::vector<std::string>{"flag 11000000"});
  ASSERT_EQ(Reports().size(), 1u);
  EXPECT_NE(Reports()[0].find("did not end"), std::string::npos) << Reports()[0];

  m_program->SetRunning([] { return false; });
  SaveAndApply([](GORMIKSettings &) {});
  // The list covers both passes: its first entry is the attempt that timed out, and the other
  // three are the restart that succeeds although nothing new was saved.
  EXPECT_EQ(m_program->Calls(), (std::vector<std::string>{"flag 11000000", "flag 11000000",
                                                         "restart install=1 remove=0",
                                                         "flag 10000000"}));
}

// Saves that come while a pass waits for the program are merged into one more pass, which
// reads the store as it is then: the last saved value wins.
TEST_F(SettingsThreadTest, InstallationSwitchedOnAndOffTwiceQuicklyEndsOff) {
  {
    // Stores installation as off before Prepare, so that switching it on below is a change that
    // calls for a restart.
    m_machine = k64;
    SaveFacts(true);
    GORMIKSettings store;
    store.SetInstallCertificate(false);
  }
  Prepare(k64);
  // Atomic because the test clears it while the worker reads it.
  std::atomic<bool> slowToEnd{true};
  m_program->SetRunning([&] { return slowToEnd.load(); });
  m_store->SetInstallCertificate(true);
  ASSERT_TRUE(m_thread->Apply());
  // The first pass now waits for the program to end.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  // The first recorded call shows that the pass has already read installation as on. Saving again
  // earlier could change what that pass sees. The deadline keeps a failure from hanging the test.
  while (m_program->Calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  // Three saves arrive while the first pass waits; each Apply has to be accepted although the
  // worker is busy.
  for (bool install : {false, true, false}) {
    m_store->SetInstallCertificate(install);
    ASSERT_TRUE(m_thread->Apply());
  }
  EXPECT_TRUE(m_thread->IsBusy());
  slowToEnd = false;
  m_thread->Wait();
  // The first three calls belong to the pass that saw installation on. The last belongs to the
  // single merged pass, which sees it off; the on state saved in between leaves no trace.
  EXPECT_EQ(m_program->Calls(),
            (std::vector<std::string>{"flag 11000000", "restart install=1 remove=1",
                                      "flag 10000000", "flag 10010000"}));
  EXPECT_FALSE(m_thread->IsBusy());
  EXPECT_TRUE(Reports().empty());
}

// The window that owns the worker waits for its pass before the store and the launch
// record go away.
TEST_F(SettingsThreadTest, TheOwnerWaitsForARunningPassToEnd) {
  Prepare(k64);
  const auto released = std::chrono::steady_clock::now() + 150ms;
  // Running until a fixed moment, so the pass is sure to be waiting when the worker is destroyed.
  // The time is captured by value and needs no lock.
  m_program->SetRunning([released] { return std::chrono::steady_clock::now() < released; });
  m_store->SetRemoveCertificate(false);
  ASSERT_TRUE(m_thread->Apply());
  // Destroying the worker has to block until the pass has finished, restart included, and not cut
  // it short.
  m_thread.reset();
  EXPECT_GE(std::chrono::steady_clock::now(), released);
  EXPECT_EQ(m_program->Calls(), (std::vector<std::string>{"flag 11000000", "restart install=1 remove=0",
                                                          "flag 10000000"}));
}

TEST_F(SettingsThreadTest, NothingIsAppliedBeforeWhatIsInEffectIsKnown) {
  m_machine = k64;
  SaveFacts(true);
  m_store = std::make_unique<GORMIKSettings>();
  // NoteApplied is left out on purpose: without a snapshot there is nothing to compare with, so
  // Apply returns false and starts no pass.
  SettingsThread thread(*m_store, *m_program, [](const wxString &) {});
  EXPECT_FALSE(thread.Apply());
  EXPECT_FALSE(thread.IsBusy());
}

}  // namespace
