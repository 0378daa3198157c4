/*
 * Waits for a stop signal with a short timeout and, when none came, compares the upper 16 bits of
 * the shared word with the value seen last. A difference goes to the journal, and the exit value
 * or a signal ends the loop. The caller must have blocked the signals of StopSignals first, or
 * their default action would end the process before the wait could take them.
 */
#include "flag_watch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ondrel {
namespace {

constexpr long kPollNanoseconds = 50L * 1000 * 1000;

std::string HighHalfText(std::uint32_t high) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(high));
  return text;
}

const char *Reaction(std::uint32_t high) {
  switch (high) {
    case kHighInstall: return "installing";
    case kHighStopInstalling: return "stop-installing";
    case kHighExit: return "exit";
    default: return "ignored";
  }
}

}  // namespace

sigset_t StopSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  return signals;
}

WatchEnd WatchFlagWord(const std::uint32_t *word, const sigset_t &stopSignals, Journal &journal) {
  // The word was created zero: a value set before the first look is a change all the same.
  std::uint32_t lastHigh = 0;
  for (;;) {
    const timespec pause{0, kPollNanoseconds};
    // A negative result is a timeout or an interrupted wait; both go on to look at the word.
    const int signal = ::sigtimedwait(&stopSignals, nullptr, &pause);
    if (signal > 0) return {::sigabbrev_np(signal) ? std::string("SIG") + ::sigabbrev_np(signal) : "signal"};

    // 0x10010003 gives 0x1001, journalled as "flag high=0x1001 stop-installing"; a change in the
    // low half alone is passed over.
    const std::uint32_t high = __atomic_load_n(word, __ATOMIC_ACQUIRE) >> 16;
    if (high == lastHigh) continue;
    lastHigh = high;
    journal.Write("flag high=" + HighHalfText(high) + " " + Reaction(high));
    if (high == kHighExit) return {"flag"};
  }
}

}  // namespace ondrel
