// The store shared by the GUI thread and worker threads.
#include "settings/config_layout.h"
#include "settings/gormik_settings.h"
#include "settings_test_support.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

class SettingsConcurrencyTest : public settings_test::SystemRootTest {};

// Each writer owns one key: after every write its value must be in the store and in the file
// on disk (a concurrent write must not put back an older copy of the file). Readers watch
// the written keys and some that nobody writes.
TEST_F(SettingsConcurrencyTest, GettersAndSettersFromSeveralThreadsStayConsistent) {
  GORMIKSettings store;
  constexpr int kRounds = 60;
  std::atomic<int> failures{0};
  std::atomic<bool> writing{true};
  const auto check = [&](bool ok) {
    if (!ok) ++failures;
  };
  const auto onDisk = [&](std::size_t line, const std::string &expected) {
    check(ConfigLines().at(line) == expected);
  };

  std::vector<std::function<void(int)>> writes = {
      [&](int i) {
        check(store.SetAutoLogoutTime(i));
        check(store.GetAutoLogoutTime() == i);
        onDisk(6, "IntAutoLogoutTime=" + std::to_string(i));
      },
      [&](int i) {
        const std::string label = "LABEL " + std::to_string(i);
        check(store.SetTokenLabel(label));
        check(store.GetTokenLabel() == label);
        onDisk(10, "StrTokenLabel=" + label);
      },
      [&](int i) {
        check(store.SetEnableKsp64Log(i % 2 == 0));
        check(store.GetEnableKsp64Log() == (i % 2 == 0));
        onDisk(37, i % 2 == 0 ? "BoolEnableKsp64Log=1" : "BoolEnableKsp64Log=0");
      },
  };
  std::vector<std::thread> threads;
  for (const auto &write : writes) {
    threads.emplace_back([&write] {
      for (int i = 0; i < kRounds; ++i) write(i);
    });
  }
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (writing) {
        check(store.GetDefaultLanguage() == "en");
        check(store.GetDefaultSoPinValue() == "40971536");
        const int minutes = store.GetAutoLogoutTime();
        check(minutes >= 0 && minutes < kRounds);
        const wxString label = store.GetTokenLabel();
        check(label == "VELDA" || label.StartsWith("LABEL "));
      }
    });
  }
  for (auto &thread : threads) thread.join();
  writing = false;
  for (auto &reader : readers) reader.join();

  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(settings::HasExpectedLayout(ReadConfig()));
  GORMIKSettings reopened;
  EXPECT_EQ(reopened.GetAutoLogoutTime(), kRounds - 1);
  EXPECT_EQ(reopened.GetTokenLabel(), wxString::Format("LABEL %d", kRounds - 1));
  EXPECT_FALSE(reopened.GetEnableKsp64Log());
}

}  // namespace
