// Under load: the poller's thread and a second poller hammer the module, while two users
// pause at random moments and use the module in between. The module fails any call that
// finds another thread inside it and counts it.
#include "app/polling/main_polling_thread.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fake_poll_target.h"
#include "sim_module_test.h"

namespace polltest {
namespace {

using namespace std::chrono_literals;

using PauseProtocolTest = SimModuleTest;

struct UserResults {
  std::atomic<int> callsMade{0};
  std::atomic<int> failedCalls{0};
  std::atomic<int> busyAfterPause{0};
};

// Waits until the second poller has polled again since `before`, so the load between two
// pauses is real however the scheduler treats the threads (a slow build starves it otherwise).
void AwaitPollerProgress(const std::atomic<int> &polls, int before) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (polls.load() <= before && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100us);
  }
}

// One user of the module: pause, a slow module call, resume; now and then paused twice.
void UseModule(MainPollingThread &poller, VELDACryptoki &cryptoki, CK_SLOT_ID slot,
               std::mutex &users, unsigned seed, const std::atomic<int> &polls,
               UserResults &results) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pauseMicros(0, 3000);
  for (int i = 0; i < 40; ++i) {
    const int pollsBefore = polls.load();
    std::this_thread::sleep_for(std::chrono::microseconds(pauseMicros(random)));
    AwaitPollerProgress(polls, pollsBefore);
    // The users keep out of each other's way, as the window's workflows do.
    std::lock_guard<std::mutex> lock(users);
    poller.Pause();
    if (random() % 3 == 0) poller.Pause();
    if (poller.IsBusy()) ++results.busyAfterPause;
    CK_SLOT_INFO info{};
    if (cryptoki.GetSlotInfo(slot, &info) != CKR_OK) ++results.failedCalls;
    ++results.callsMade;
    poller.Resume();
  }
}

TEST_F(PauseProtocolTest, NoModuleCallOfThePollerOverlapsAPausedUser) {
  const CK_SLOT_ID slot = AddReader("Reader A");
  Insert(slot);
  AddReader("Reader B");
  // The window knows the counts, so every poll is quiet and keeps calling the module.
  FakePollTarget target(2, 1);
  MainPollingThread poller(target, Cryptoki());
  Controls().SetDelay("C_GetSlotList", 3);
  Controls().SetDelay("C_GetSlotInfo", 2);
  Controls().ClearJournal();
  ASSERT_TRUE(poller.Run());

  std::atomic<bool> done{false};
  std::atomic<int> directPolls{0};
  std::thread hammer([&] {
    while (!done) {
      poller.Poll();
      ++directPolls;
    }
  });
  std::mutex users;
  UserResults results;
  std::thread first([&] { UseModule(poller, Cryptoki(), slot, users, 1, directPolls, results); });
  std::thread second([&] { UseModule(poller, Cryptoki(), slot, users, 2, directPolls, results); });
  first.join();
  second.join();
  done = true;
  hammer.join();
  poller.Stop();

  EXPECT_EQ(Controls().Violations(), 0u);
  EXPECT_EQ(results.failedCalls.load(), 0);
  EXPECT_EQ(results.busyAfterPause.load(), 0);
  EXPECT_EQ(results.callsMade.load(), 80);
  // The load was real: the pollers were in the module between the users' pauses.
  EXPECT_GT(Controls().TakeJournal()->Count("C_GetSlotList"), 20u);
  EXPECT_GT(directPolls.load(), 10);
  EXPECT_TRUE(target.Events().empty());
}

}  // namespace
}  // namespace polltest
