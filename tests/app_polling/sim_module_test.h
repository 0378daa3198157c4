// A fresh system root per test with the simulated module loaded through VELDACryptoki, as
// the program loads it, and the test controls of that very instance.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simtoken/devices.h>
#include <veldpkcs11/veldsim_control.h>
#include <wx/dynlib.h>

#include "tests/token/access_system_root.h"
#include "token/veld_cryptoki.h"

namespace polltest {

// The journal entries as copied from the module; they may hold PINs, so they are wiped.
class Journal {
 public:
  explicit Journal(std::vector<veldsim_journal_entry> entries) : m_entries(std::move(entries)) {}
  ~Journal();
  Journal(const Journal &) = delete;
  Journal &operator=(const Journal &) = delete;

  const std::vector<veldsim_journal_entry> &Entries() const { return m_entries; }
  std::size_t Count(const std::string &function) const;
  // The functions in call order, those of `only` when it is not empty.
  std::vector<std::string> Functions(const std::vector<std::string> &only = {}) const;
  // The first entry of that function, or null.
  const veldsim_journal_entry *Find(const std::string &function) const;

 private:
  std::vector<veldsim_journal_entry> m_entries;
};

class SimControls {
 public:
  SimControls();
  bool IsLoaded() const { return m_lib.IsLoaded(); }

  void InjectFault(const char *function, CK_ULONG count, CK_RV rv) const;
  void SetDelay(const char *function, CK_ULONG milliseconds) const;
  void ClearDelays() const;
  std::unique_ptr<Journal> TakeJournal() const;   // copies, then clears the module's
  std::size_t JournalSize() const;
  // PIN number `which` of the entry is exactly pin (the journal keeps a digest, not bytes).
  bool PinEquals(const veldsim_journal_entry &entry, CK_ULONG which, const std::string &pin) const;
  void ClearJournal() const;
  CK_ULONG Violations() const;

 private:
  template <typename Fn>
  Fn Get(const char *name) const;

  wxDynamicLibrary m_lib;
};

class SimModuleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 public:
  // Public, so that the cases of a table can prepare the devices.
  CK_SLOT_ID AddReader(const std::string &description);
  // A token with the factory PINs; an empty serial gives the next free one.
  std::string Insert(CK_SLOT_ID slot, const std::string &serial = "", bool supported = true);
  void Remove(CK_SLOT_ID slot);
  void PutBack(CK_SLOT_ID slot, const std::string &serial);
  void Move(CK_SLOT_ID from, CK_SLOT_ID to);
  void Change(const std::function<void(simtoken::DeviceState &)> &change);

  VELDACryptoki &Cryptoki() { return *m_cryptoki; }
  const SimControls &Controls() const { return *m_controls; }

 private:
  std::unique_ptr<ScopedSystemRoot> m_root;
  std::unique_ptr<VELDACryptoki> m_cryptoki;
  std::unique_ptr<SimControls> m_controls;
};

}  // namespace polltest
