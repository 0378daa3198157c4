// The slot poller: once a second it counts the slots and the slots with a token and tells
// the main window when either number changed. Other users of the module pause it first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <p11-kit/pkcs11.h>

#include "app/polling/slot_list_event.h"

class VELDACryptoki;

// What the poller needs of the main window. Called on the polling thread.
class PollTarget {
 public:
  virtual ~PollTarget() = default;
  virtual int GetSlotCount() const = 0;    // the last known counts (atomic in the window)
  virtual int GetTokenCount() const = 0;
  // Set by the poller when it posts, cleared by the window when it takes the event.
  virtual std::atomic<bool> &NotifyPending() = 0;
  // The window shows the failure of a count and has not rebuilt its list since: the next
  // good count is reported even when it equals the last known one.
  virtual bool CountFailureShown() const = 0;
  // Queues the event for the GUI thread; never waits for it and never calls the poller
  // (it runs inside the poller's gate).
  virtual void PostSlotList(const SlotListEvent &event) = 0;
};

class MainPollingThread {
 public:
  MainPollingThread(PollTarget &target, VELDACryptoki &cryptoki);
  ~MainPollingThread();   // stops and joins
  MainPollingThread(const MainPollingThread &) = delete;
  MainPollingThread &operator=(const MainPollingThread &) = delete;

  // Starts polling: one poll, then a second's sleep, until stopped. False when the thread
  // could not be started.
  bool Run();
  // Returns once the poller is out of the module; until Resume it starts no module call.
  // Idempotent: any number of pauses are undone by one Resume.
  void Pause();
  void Resume();
  bool IsPaused() const;
  bool IsRunning() const;   // started, not stopped, not paused
  bool IsBusy() const;      // inside a module call
  // Ends polling by flag and join, never inside a module call. Afterwards the thread makes
  // no module call and posts nothing.
  void Stop();

  // One poll on the calling thread (the thread's loop body).
  void Poll();

 private:
  void Loop();
  // C_GetSlotList without a list, made while holding the gate; nullopt when paused or
  // stopping, so no call was made.
  std::optional<CK_RV> CountSlots(CK_BBOOL tokenPresent, CK_ULONG &count);
  // Sets the pending flag and queues the event, unless stopping.
  void Post(const SlotListEvent &event);

  PollTarget &m_target;
  VELDACryptoki &m_cryptoki;

  // The gate: held for every module call and every post of the poller; Pause and Stop set
  // their flag and then take it, so they return only when the poller is out of the module.
  std::mutex m_gate;
  std::condition_variable m_wake;   // ends the sleep between polls at once on Stop
  // Read by the poller under the gate; the readers of the state never wait for a call.
  std::atomic<bool> m_bPaused{false};
  std::atomic<bool> m_bStopping{false};
  std::atomic<bool> m_bBusy{false};
  std::atomic<bool> m_bStarted{false};
  std::mutex m_joinLock;            // two Stops must not join at once
  std::thread m_thread;
};
