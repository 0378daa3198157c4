// The program's reading of the shared flag word: it looks at the word's high half every
// 50 ms and at the stop signals in between; it never writes the word.
#pragma once

#include "journal.h"

#include <csignal>
#include <cstdint>
#include <string>

namespace ondrel {

constexpr std::uint32_t kHighInstall = 0x1000;
constexpr std::uint32_t kHighStopInstalling = 0x1001;
constexpr std::uint32_t kHighExit = 0x1100;

struct WatchEnd {
  std::string reason;  // "flag" or the signal's name
};

// The signals that end the program cleanly; blocked for the whole run and taken with
// sigtimedwait, so one arriving at any moment is seen.
sigset_t StopSignals();

// Journals each change of the high half from 0, the value of a new word, with what the
// program does about it, and returns on kHighExit or a stop signal.
WatchEnd WatchFlagWord(const std::uint32_t *word, const sigset_t &stopSignals, Journal &journal);

}  // namespace ondrel
