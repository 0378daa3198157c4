// The one frame around every implemented entry point: the concurrency detector, delays,
// fault injection, the module lock, the initialisation check, the call journal, and the
// conversion of any exception into a return code, so that none crosses the C boundary.
#pragma once

#include "module.h"
#include "test_controls.h"
#include "veldpkcs11/veldsim_control.h"

#include <mutex>
#include <optional>

namespace veldsim {

// The arguments of one call as the journal keeps them: names and numbers, and the PINs
// apart from them. Wiped when it goes out of scope. Nothing is formatted while the journal
// is off: no one would read it.
class CallArgs {
 public:
  CallArgs();
  CallArgs(const CallArgs &) = delete;
  CallArgs &operator=(const CallArgs &) = delete;
  ~CallArgs();

  CallArgs &Add(const char *name, unsigned long value);
  CallArgs &Text(const char *name, const char *text);  // never for a secret
  CallArgs &Pin(const CK_UTF8CHAR *pin, CK_ULONG length);

  veldsim_journal_entry &Entry() { return entry_; }
  // Whether the journal was on when the call began: only such a call is recorded.
  bool Journaled() const { return journaled_; }

 private:
  veldsim_journal_entry entry_;
  bool journaled_;
};

class CallFrame {
 public:
  CallFrame(const char *function, CallArgs &args);
  CallFrame(const CallFrame &) = delete;
  CallFrame &operator=(const CallFrame &) = delete;
  ~CallFrame();

  // Another thread is inside the module although the application promised otherwise.
  bool Rejected() const { return rejected_; }
  std::optional<CK_RV> TakeFault();
  CK_RV Finish(CK_RV rv);

 private:
  const char *function_;
  CallArgs &args_;
  bool rejected_ = false;
};

std::mutex &ModuleMutex();
// Inside a catch block: the return code for the exception being handled.
CK_RV CurrentExceptionToRv(const char *function);

// How a call is framed. TriesLeft: a vendor PIN call whose results 1 to 14 mean tries left,
// so the frame's own failures (detector, exceptions) answer CKR_DEVICE_ERROR instead of a
// small standard code.
enum class Framing { Standard, BeforeInitialization, TriesLeft };

// args is a CallArgs, temporary or not.
template <class Args, class Body>
CK_RV Call(const char *function, Args &&args, Body &&body, Framing framing = Framing::Standard)
{
  CallFrame frame(function, args);
  const CK_RV frameFailure = framing == Framing::TriesLeft ? CKR_DEVICE_ERROR : CKR_FUNCTION_FAILED;
  if (frame.Rejected()) return frame.Finish(frameFailure);
  if (auto fault = frame.TakeFault()) return frame.Finish(*fault);
  std::lock_guard<std::mutex> lock(ModuleMutex());
  try {
    if (framing != Framing::BeforeInitialization && !Module::Instance().Initialized())
      return frame.Finish(CKR_CRYPTOKI_NOT_INITIALIZED);
    return frame.Finish(body());
  } catch (...) {
    const CK_RV rv = CurrentExceptionToRv(function);
    const bool readsAsTries = rv >= 1 && rv <= 14;
    return frame.Finish(framing == Framing::TriesLeft && readsAsTries ? CKR_DEVICE_ERROR : rv);
  }
}

}  // namespace veldsim
