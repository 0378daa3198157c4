// One poll at a time, and the poller's thread: what it posts, when it stays out of the module.
#include "app/polling/main_polling_thread.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <wx/translation.h>

#include "fake_poll_target.h"
#include "sim_module_test.h"
#include "token/messages.h"

extern "C" void pollfix_set_answer(CK_BBOOL tokenPresent, CK_RV rv, CK_ULONG count);

namespace polltest {
namespace {

using namespace std::chrono_literals;

struct PollCase {
  const char *name;
  int readers;
  int tokens;                 // in the first readers
  int lastSlots, lastTokens;  // what the window knows
  bool posts;
  int postedSlots, postedTokens;
  std::size_t moduleCalls;
};

class PollCountsTest : public SimModuleTest, public ::testing::WithParamInterface<PollCase> {};

TEST_P(PollCountsTest, PostsOnlyWhatChanged) {
  const PollCase &c = GetParam();
  for (int i = 0; i < c.readers; ++i) {
    const CK_SLOT_ID slot = AddReader("Reader " + std::to_string(i));
    if (i < c.tokens) Insert(slot);
  }
  FakePollTarget target(c.lastSlots, c.lastTokens);
  MainPollingThread poller(target, Cryptoki());
  Controls().ClearJournal();

  poller.Poll();

  EXPECT_EQ(Controls().TakeJournal()->Count("C_GetSlotList"), c.moduleCalls);
  const auto events = target.Events();
  EXPECT_EQ(target.NotifyPending().load(), c.posts);
  ASSERT_EQ(events.size(), c.posts ? 1u : 0u);
  if (c.posts) {
    EXPECT_FALSE(events[0].failed);
    EXPECT_EQ(events[0].slotCount, c.postedSlots);
    EXPECT_EQ(events[0].tokenCount, c.postedTokens);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollCountsTest,
    ::testing::Values(
        // The first poll always posts, even without a reader; the token count is not asked.
        PollCase{"FirstPollWithoutReader", 0, 0, -1, -1, true, 0, -1, 1},
        PollCase{"FirstPoll", 3, 1, -1, -1, true, 3, 1, 2},
        PollCase{"QuietPoll", 3, 1, 3, 1, false, 0, 0, 2},
        PollCase{"QuietWithoutReader", 0, 0, 0, 0, false, 0, 0, 1},
        PollCase{"ReaderAdded", 2, 1, 1, 1, true, 2, 1, 2},
        PollCase{"TokenInserted", 2, 2, 2, 1, true, 2, 2, 2},
        // With the last reader gone the token count keeps its last value.
        PollCase{"LastReaderRemoved", 0, 0, 1, 1, true, 0, 1, 1}),
    [](const auto &info) { return std::string(info.param.name); });

using PollerTest = SimModuleTest;

// After a failed count the window shows the failure: the next good count is posted although
// it equals the counts kept, and only that one.
TEST_F(PollerTest, AGoodCountAfterAShownFailureIsPostedOnce) {
  Insert(AddReader("Reader A"));
  FakePollTarget target(1, 1);
  MainPollingThread poller(target, Cryptoki());
  poller.Poll();
  EXPECT_TRUE(target.Events().empty()) << "nothing changed";

  target.SetCountFailureShown(true);
  poller.Poll();
  const auto events = target.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_FALSE(events[0].failed);
  EXPECT_EQ(events[0].slotCount, 1);
  EXPECT_EQ(events[0].tokenCount, 1);

  // The window took it and rebuilt.
  target.NotifyPending() = false;
  target.SetCountFailureShown(false);
  poller.Poll();
  EXPECT_EQ(target.Events().size(), 1u);
}

TEST_F(PollerTest, AChangePostsOnceUntilTheWindowTakesIt) {
  const CK_SLOT_ID slot = AddReader("Reader A");
  FakePollTarget target;
  MainPollingThread poller(target, Cryptoki());
  poller.Poll();
  ASSERT_EQ(target.Events().size(), 1u);

  Insert(slot);
  Controls().ClearJournal();
  poller.Poll();
  EXPECT_EQ(target.Events().size(), 1u);
  EXPECT_EQ(Controls().JournalSize(), 0u) << "a pending notification polls nothing";

  target.NotifyPending() = false;   // the window took the event but dropped it
  poller.Poll();
  const auto events = target.Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].slotCount, 1);
  EXPECT_EQ(events[1].tokenCount, 1);
}

TEST_F(PollerTest, PausedPollsStayOutOfTheModuleAndOneResumeUndoesTwoPauses) {
  AddReader("Reader A");
  FakePollTarget target;
  MainPollingThread poller(target, Cryptoki());
  poller.Pause();
  poller.Pause();
  EXPECT_TRUE(poller.IsPaused());
  Controls().ClearJournal();
  poller.Poll();
  EXPECT_EQ(Controls().JournalSize(), 0u);
  EXPECT_TRUE(target.Events().empty());
  EXPECT_FALSE(target.NotifyPending().load());

  poller.Resume();
  EXPECT_FALSE(poller.IsPaused());
  poller.Poll();
  EXPECT_EQ(target.Events().size(), 1u);
}

TEST_F(PollerTest, ThreadPausedTwiceBeforeItsStartPollsAfterOneResume) {
  AddReader("Reader A");
  FakePollTarget target;
  MainPollingThread poller(target, Cryptoki());
  poller.Pause();
  poller.Pause();
  Controls().ClearJournal();
  ASSERT_TRUE(poller.Run());
  EXPECT_FALSE(poller.IsRunning());
  EXPECT_FALSE(target.WaitForEvents(1, 1200ms)) << "polled while paused";
  EXPECT_EQ(Controls().JournalSize(), 0u);

  poller.Resume();
  EXPECT_TRUE(poller.IsRunning());
  ASSERT_TRUE(target.WaitForEvents(1, 5s));
  EXPECT_EQ(target.Events()[0].slotCount, 1);
}

TEST_F(PollerTest, RunStartsOnceAndNeverAfterStop) {
  FakePollTarget target;
  MainPollingThread poller(target, Cryptoki());
  ASSERT_TRUE(poller.Run());
  EXPECT_TRUE(poller.IsRunning());
  EXPECT_FALSE(poller.Run());
  poller.Stop();
  EXPECT_FALSE(poller.IsRunning());
  EXPECT_FALSE(poller.Run());
}

TEST_F(PollerTest, StopWhilePausedEndsTheThreadAndNothingPollsAfterwards) {
  AddReader("Reader A");
  FakePollTarget target;
  MainPollingThread poller(target, Cryptoki());
  ASSERT_TRUE(poller.Run());
  ASSERT_TRUE(target.WaitForEvents(1, 5s));
  poller.Pause();
  poller.Stop();
  EXPECT_FALSE(poller.IsRunning());

  // Neither a resume nor a direct poll brings the module back into use.
  target.NotifyPending() = false;
  Controls().ClearJournal();
  poller.Resume();
  poller.Poll();
  EXPECT_EQ(Controls().JournalSize(), 0u);
  EXPECT_EQ(target.Events().size(), 1u);
}

TEST_F(PollerTest, StopDuringADelayedCallWaitsForItAndNoCallFollows) {
  AddReader("Reader A");
  AddReader("Reader B");
  FakePollTarget target;
  MainPollingThread poller(target, Cryptoki());
  Controls().SetDelay("C_GetSlotList", 400);
  Controls().ClearJournal();
  ASSERT_TRUE(poller.Run());
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!poller.IsBusy() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(poller.IsBusy());

  poller.Stop();

  // The journal records a call when it ends: the slot count finished, the token count
  // that would have followed never started, and nothing was posted.
  EXPECT_FALSE(poller.IsBusy());
  EXPECT_EQ(Controls().JournalSize(), 1u);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(Controls().TakeJournal()->Count("C_GetSlotList"), 1u);
  EXPECT_TRUE(target.Events().empty());
}

// The counting failures, from a module that answers the two counts as told.
struct FailureCase {
  const char *name;
  CK_RV slotRv;
  CK_RV tokenRv;
  const char *prefix;
  CK_RV shownRv;
};

class PollFailureTest : public ::testing::TestWithParam<FailureCase> {
 protected:
  ScopedSystemRoot m_root;
};

TEST_P(PollFailureTest, PostsTheFailureText) {
  const FailureCase &c = GetParam();
  pollfix_set_answer(CK_FALSE, c.slotRv, 2);
  pollfix_set_answer(CK_TRUE, c.tokenRv, 1);
  VELDACryptoki cryptoki("pollfix_counts.dll");
  ASSERT_TRUE(cryptoki.IsLoaded());
  ASSERT_EQ(cryptoki.CheckFunctionList(), CKR_OK);
  // The window knows the counts: a failure is posted although nothing changed.
  FakePollTarget target(2, 1);
  MainPollingThread poller(target, cryptoki);

  poller.Poll();

  const auto events = target.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].failed);
  EXPECT_EQ(events[0].failureText, GetCryptokiErrorMessage(c.shownRv, _(c.prefix)));
  EXPECT_TRUE(target.NotifyPending().load());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PollFailureTest,
    ::testing::Values(
        FailureCase{"Slots", CKR_DEVICE_ERROR, CKR_OK, "Failed to get total number of slots.",
                    CKR_DEVICE_ERROR},
        FailureCase{"Tokens", CKR_OK, CKR_DEVICE_REMOVED,
                    "Failed to get total number of tokens.", CKR_DEVICE_REMOVED},
        FailureCase{"SlotsFirst", CKR_GENERAL_ERROR, CKR_DEVICE_REMOVED,
                    "Failed to get total number of slots.", CKR_GENERAL_ERROR}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace polltest
