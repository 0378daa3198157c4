// The slot poller: once a second it counts the slots and the slots with a token and tells
// the main window when either number changed. Other users of the module pause it first.
#pragma once

#include <atomic>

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
  // Queues the event for the GUI thread; never waits for it.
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
};
