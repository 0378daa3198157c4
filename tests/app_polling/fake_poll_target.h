// The main window as the poller sees it: last counts, the pending flag, and the posted
// events kept in order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/polling/main_polling_thread.h"

namespace polltest {

class FakePollTarget : public PollTarget {
 public:
  FakePollTarget(int slotCount = -1, int tokenCount = -1)
      : m_slotCount(slotCount), m_tokenCount(tokenCount) {}

  int GetSlotCount() const override { return m_slotCount; }
  int GetTokenCount() const override { return m_tokenCount; }
  std::atomic<bool> &NotifyPending() override { return m_pending; }
  bool CountFailureShown() const override { return m_failureShown; }
  void SetCountFailureShown(bool shown) { m_failureShown = shown; }
  void PostSlotList(const SlotListEvent &event) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_events.push_back(event);
    }
    m_posted.notify_all();
  }

  void SetCounts(int slotCount, int tokenCount) {
    m_slotCount = slotCount;
    m_tokenCount = tokenCount;
  }
  std::vector<SlotListEvent> Events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
  }
  // True once at least `count` events were posted; false after `timeout`.
  bool WaitForEvents(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_posted.wait_for(lock, timeout, [&] { return m_events.size() >= count; });
  }

 private:
  std::atomic<int> m_slotCount;
  std::atomic<int> m_tokenCount;
  std::atomic<bool> m_pending{false};
  std::atomic<bool> m_failureShown{false};
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::vector<SlotListEvent> m_events;
};

}  // namespace polltest
