#include "call_frame.h"

#include "platform/debug_output.h"
#include "simtoken/counters.h"
#include "simtoken/devices.h"
#include "simtoken/state_store.h"

#include <openssl/crypto.h>

#include <atomic>
#include <exception>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace veldsim {
namespace {

// Counts threads with a live CallFrame. Call builds the frame before it locks ModuleMutex, so a
// thread still waiting for the lock counts too.
std::atomic<int> g_threadsInside{0};

void Report(const char *function, const std::string &what)
{
  std::string line = std::string("libveldpkcs11: ") + function + ": " + what + "\n";
  OutputDebugStringA(line.c_str());
}

}  // namespace

CallArgs::CallArgs() : journaled_(TestControls::Instance().JournalOn())
{
  // The zeros matter: Add and Text find their place with strlen, and Pin starts from a count of 0.
  std::memset(&entry_, 0, sizeof entry_);
}

CallArgs::~CallArgs()
{
  if (journaled_) OPENSSL_cleanse(&entry_, sizeof entry_);
}

CallArgs &CallArgs::Add(const char *name, unsigned long value)
{
  if (!journaled_) return *this;
  // Appends behind the text so far: after "hSession=1" (10 characters) the next pair starts at
  // offset 10 with a space. snprintf cuts an overlong text and still terminates it.
  std::size_t used = std::strlen(entry_.arguments);
  if (used < sizeof entry_.arguments) {
    std::snprintf(entry_.arguments + used, sizeof entry_.arguments - used, "%s%s=%lu",
                  used ? " " : "", name, value);
  }
  return *this;
}

CallArgs &CallArgs::Text(const char *name, const char *text)
{
  if (!journaled_) return *this;
  std::size_t used = std::strlen(entry_.arguments);
  if (used < sizeof entry_.arguments) {
    std::snprintf(entry_.arguments + used, sizeof entry_.arguments - used, "%s%s=[%s]", used ? " " : "", name,
                  text ? text : "(null)");
  }
  return *this;
}

CallArgs &CallArgs::Pin(const CK_UTF8CHAR *pin, CK_ULONG length)
{
  CK_ULONG i = entry_.pinCount;
  // Room for two PINs; a further one is ignored. A null PIN still takes its place, so the index
  // keeps following the argument order.
  if (!journaled_ || i >= 2) return *this;
  entry_.pinLength[i] = length;
  entry_.pinPresent[i] = pin != nullptr;
  // The PIN's bytes are never kept, only their digest.
  if (pin) {
    try {
      PinDigest(pin, length, entry_.pinDigest[i]);
    } catch (const std::exception &) {
      // Left zero: no PIN compares equal, and the call itself goes on.
    }
  }
  entry_.pinCount = i + 1;
  return *this;
}

CallFrame::CallFrame(const char *function, CallArgs &args) : function_(function), args_(args)
{
  if (args_.Journaled()) std::snprintf(args_.Entry().function, sizeof args_.Entry().function, "%s", function);
  // fetch_add gives the count before this thread: 0 when it is alone, 1 when one other is inside.
  // A rejected call has been counted as well, and its destructor takes it off again.
  int before = g_threadsInside.fetch_add(1);
  if (before > 0 && Module::Instance().SingleThreadPromised()) {
    TestControls::Instance().CountViolation();
    rejected_ = true;
    return;
  }
  // The wait happens before Call takes the module mutex, so other threads can enter meanwhile and
  // be noticed by the detector.
  TestControls::Instance().Delay(function_);
}

CallFrame::~CallFrame() { g_threadsInside.fetch_sub(1); }

std::optional<CK_RV> CallFrame::TakeFault() { return TestControls::Instance().TakeFault(function_); }

CK_RV CallFrame::Finish(CK_RV rv)
{
  if (args_.Journaled()) {
    args_.Entry().rv = rv;
    TestControls::Instance().Record(args_.Entry());
  }
  return rv;
}

std::mutex &ModuleMutex()
{
  static std::mutex mutex;
  return mutex;
}

CK_RV CurrentExceptionToRv(const char *function)
{
  try {
    throw;
  } catch (const simtoken::CounterExhausted &e) {
    Report(function, e.what());
    return CKR_DEVICE_MEMORY;  // the token can take nothing more
  } catch (const simtoken::StateFileError &e) {
    Report(function, e.what());
    return CKR_GENERAL_ERROR;
  } catch (const std::bad_alloc &) {
    return CKR_HOST_MEMORY;
  } catch (const std::exception &e) {
    Report(function, e.what());
    return CKR_GENERAL_ERROR;
  } catch (...) {
    Report(function, "unknown failure");
    return CKR_GENERAL_ERROR;
  }
}

}  // namespace veldsim
