// The test controls of this process: faults, delays, the call journal and the count of
// concurrency violations. Thread-safe; used by the call frame and the veldsim_* exports.
#pragma once

#include "veldpkcs11/veldsim_control.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace veldsim {

class TestControls {
 public:
  static TestControls &Instance();
  ~TestControls();

  // The first `skip` calls run as usual, then `count` calls fail with `rv`.
  void SetFault(const std::string &function, CK_ULONG count, CK_RV rv, CK_ULONG skip = 0);
  void ClearFaults();
  // Takes one pending fault of the function, if any.
  std::optional<CK_RV> TakeFault(const std::string &function);

  void SetDelay(const std::string &function, CK_ULONG milliseconds);
  void ClearDelays();
  void Delay(const std::string &function);

  void EnableJournal(bool enabled) { journalOn_ = enabled; }
  bool JournalOn() const { return journalOn_; }
  // Kept only while the journal is on.
  void Record(const veldsim_journal_entry &entry);
  std::size_t JournalSize();
  bool JournalEntry(std::size_t index, veldsim_journal_entry *entry);
  void ClearJournal();

  void CountViolation() { ++violations_; }
  CK_ULONG Violations() const { return violations_; }
  void ResetViolations() { violations_ = 0; }

 private:
  struct Fault {
    CK_ULONG skip = 0;
    CK_ULONG count = 0;
    CK_RV rv = CKR_OK;
  };

  std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  std::map<std::string, CK_ULONG> delays_;
  std::deque<veldsim_journal_entry> journal_;
  std::atomic<CK_ULONG> violations_{0};
  std::atomic<bool> journalOn_{false};
};

// The journal's digest of a PIN: SHA-256 over a random salt of this process and the PIN.
void PinDigest(const CK_UTF8CHAR *pin, CK_ULONG length, CK_BYTE (&digest)[VELDSIM_PIN_DIGEST_SIZE]);

// True for the name of a function of the module's function list.
bool IsModuleFunctionName(const std::string &name);

}  // namespace veldsim
