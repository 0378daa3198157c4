// The program's watch of its flag word, driven in this process: a value that TAVLEN set
// between the creation of the word and the program's first look must not be missed.
#include "sim/ondrel/flag_watch.h"

#include "cert_prop_fixture.h"
#include "sim/ondrel/instance_lock.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace {

using FlagWatchTest = CertPropTest;

// Runs the watch on `word` and sends SIGTERM to this thread after `stopAfter`.
ondrel::WatchEnd WatchUntilStopped(const std::uint32_t &word, std::chrono::milliseconds stopAfter) {
  const sigset_t stop = ondrel::StopSignals();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &stop, &before);
  const pthread_t watcher = ::pthread_self();
  std::thread stopper([&] {
    std::this_thread::sleep_for(stopAfter);
    ::pthread_kill(watcher, SIGTERM);
  });
  ondrel::Journal journal(ondrel::JournalPath());
  auto end = ondrel::WatchFlagWord(&word, stop, journal);
  stopper.join();
  // A stop that came after the watch ended must not reach the test's default handler.
  const timespec none{0, 0};
  while (::sigtimedwait(&stop, nullptr, &none) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return end;
}

TEST_F(FlagWatchTest, AHighHalfSetBeforeTheFirstLookIsSeen) {
  const struct {
    std::uint32_t word;
    const char *line;
    const char *reason;
  } cases[] = {
      {0x10000000, "flag high=0x1000 installing", "SIGTERM"},
      {0x10010001, "flag high=0x1001 stop-installing", "SIGTERM"},
      {0x11000000, "flag high=0x1100 exit", "flag"},
  };
  for (const auto &c : cases) {
    const std::uint32_t word = c.word;
    const auto end = WatchUntilStopped(word, std::chrono::milliseconds(300));
    EXPECT_EQ(end.reason, c.reason) << c.line;
    ASSERT_FALSE(Journal().empty()) << c.line;
    EXPECT_EQ(Journal().back(), c.line);
  }
}

TEST_F(FlagWatchTest, AHighHalfOfZeroJournalsNothing) {
  const std::uint32_t word = 0x00000011;  // the low half is not the program's to follow
  const auto end = WatchUntilStopped(word, std::chrono::milliseconds(200));
  EXPECT_EQ(end.reason, "SIGTERM");
  EXPECT_TRUE(Journal().empty());
}

// The journal and the lock are never opened through a link planted in their place.
TEST_F(FlagWatchTest, PlantedLinksInPlaceOfTheJournalAndTheLockAreRefused) {
  const std::string victim = root_ + "/victim";
  { std::ofstream(victim) << "kept"; }
  std::filesystem::create_directories(root_ + "/devices");
  ASSERT_EQ(::symlink(victim.c_str(), ondrel::JournalPath().c_str()), 0);
  ASSERT_EQ(::symlink(victim.c_str(), ondrel::InstanceLockPath().c_str()), 0);
  EXPECT_THROW(ondrel::Journal journal(ondrel::JournalPath()), std::system_error);
  ondrel::InstanceLock lock;
  EXPECT_THROW(lock.TryAcquire(ondrel::InstanceLockPath()), std::system_error);
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "kept");
}

}  // namespace
