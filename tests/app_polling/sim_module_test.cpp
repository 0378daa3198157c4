/*
 * Gives each test a simulated PKCS#11 module over its own system root, with access to the module's
 * test controls. SetUp writes the device state under the root, loads and initialises the module,
 * and then opens the controls; TearDown works back from there. Readers and tokens are changed in
 * the stored state, not through the module, while faults, delays and the call journal go through
 * control functions looked up by name.
 */
#include "sim_module_test.h"

#include <cstring>
#include <stdexcept>

#include <openssl/crypto.h>
#include <simtoken/state_store.h>

#include "platform/file_names.h"

namespace polltest {

Journal::~Journal() {
  // OPENSSL_cleanse is used because a plain memset just before the memory is freed may be
  // optimised away. The length is in bytes: three entries wipe three times the entry size.
  if (!m_entries.empty()) OPENSSL_cleanse(m_entries.data(), m_entries.size() * sizeof m_entries[0]);
}

std::size_t Journal::Count(const std::string &function) const {
  std::size_t count = 0;
  for (const auto &entry : m_entries) count += function == entry.function ? 1 : 0;
  return count;
}

std::vector<std::string> Journal::Functions(const std::vector<std::string> &only) const {
  std::vector<std::string> names;
  for (const auto &entry : m_entries) {
    const std::string name = entry.function;
    // An empty list wants every function; otherwise one match is enough.
    bool wanted = only.empty();
    for (const auto &one : only) wanted = wanted || one == name;
    if (wanted) names.push_back(name);
  }
  return names;
}

const veldsim_journal_entry *Journal::Find(const std::string &function) const {
  for (const auto &entry : m_entries) {
    if (function == entry.function) return &entry;
  }
  return nullptr;
}

SimControls::SimControls() {
  // VERBATIM keeps the name as given, without an added extension. QUIET suppresses the log
  // message, so a failed load shows as the exception from Get below.
  m_lib.Load(wxString::FromUTF8(platform::NativeFileName("veldpkcs11.dll")),
             wxDL_NOW | wxDL_VERBATIM | wxDL_QUIET);
  Get<decltype(&veldsim_journal_enable)>("veldsim_journal_enable")(CK_TRUE);
}

bool SimControls::PinEquals(const veldsim_journal_entry &entry, CK_ULONG which,
                            const std::string &pin) const {
  return Get<decltype(&veldsim_journal_pin_equals)>("veldsim_journal_pin_equals")(
             &entry, which, reinterpret_cast<const CK_UTF8CHAR *>(pin.data()), pin.size()) ==
         CK_TRUE;
}

template <typename Fn>
Fn SimControls::Get(const char *name) const {
  // The raw lookup reports nothing itself. A library that is not loaded and a missing symbol both
  // end as null, and the throw keeps a test from calling through it.
  void *symbol =
      m_lib.IsLoaded() ? wxDynamicLibrary::RawGetSymbol(m_lib.GetLibHandle(), name) : nullptr;
  if (!symbol) throw std::runtime_error(std::string("the simulated module lacks ") + name);
  return reinterpret_cast<Fn>(symbol);
}

void SimControls::InjectFault(const char *function, CK_ULONG count, CK_RV rv) const {
  // A failed ASSERT leaves only this function; the calling test runs on.
  ASSERT_EQ(Get<decltype(&veldsim_inject_fault)>("veldsim_inject_fault")(function, count, rv),
            CKR_OK);
}

void SimControls::SetDelay(const char *function, CK_ULONG milliseconds) const {
  ASSERT_EQ(Get<decltype(&veldsim_set_delay)>("veldsim_set_delay")(function, milliseconds),
            CKR_OK);
}

void SimControls::ClearDelays() const {
  Get<decltype(&veldsim_clear_delays)>("veldsim_clear_delays")();
}

std::unique_ptr<Journal> SimControls::TakeJournal() const {
  const auto at = Get<decltype(&veldsim_journal_entry_at)>("veldsim_journal_entry_at");
  // Take the journal while no other thread calls the module: an entry added after the size is read
  // would be cleared without being copied.
  std::vector<veldsim_journal_entry> entries(JournalSize());
  for (std::size_t i = 0; i < entries.size(); ++i) at(i, &entries[i]);
  ClearJournal();
  return std::make_unique<Journal>(std::move(entries));
}

std::size_t SimControls::JournalSize() const {
  return Get<decltype(&veldsim_journal_size)>("veldsim_journal_size")();
}

void SimControls::ClearJournal() const {
  Get<decltype(&veldsim_journal_clear)>("veldsim_journal_clear")();
}

CK_ULONG SimControls::Violations() const {
  return Get<decltype(&veldsim_concurrency_violations)>("veldsim_concurrency_violations")();
}

void SimModuleTest::SetUp() {
  m_root = std::make_unique<ScopedSystemRoot>();
  simtoken::CreateDeviceState(m_root->Path(), {}, false);
  m_cryptoki = std::make_unique<VELDACryptoki>();
  ASSERT_TRUE(m_cryptoki->IsLoaded()) << "libveldpkcs11.so not found by bare name";
  ASSERT_EQ(m_cryptoki->CheckFunctionList(), CKR_OK);
  // Initialised without locking: the module then counts two threads inside it.
  ASSERT_EQ(m_cryptoki->Initialize(), CKR_OK);
  m_controls = std::make_unique<SimControls>();
  ASSERT_TRUE(m_controls->IsLoaded());
}

void SimModuleTest::TearDown() {
  // TearDown also runs when an assertion stopped SetUp early, so the wrapper may be null or the
  // module not loaded. Finalize comes before the root with the device state goes.
  if (m_cryptoki && m_cryptoki->IsLoaded()) m_cryptoki->Finalize();
  m_controls.reset();
  m_cryptoki.reset();
  m_root.reset();
}

void SimModuleTest::Change(const std::function<void(simtoken::DeviceState &)> &change) {
  simtoken::StateStore(m_root->Path()).Update(change);
}

CK_SLOT_ID SimModuleTest::AddReader(const std::string &description) {
  CK_SLOT_ID slot = 0;
  // The slot number is known only inside the update, so the lambda hands it out by reference.
  Change([&](simtoken::DeviceState &s) { slot = simtoken::AddReader(s, description); });
  return slot;
}

std::string SimModuleTest::Insert(CK_SLOT_ID slot, const std::string &serial, bool supported) {
  simtoken::TokenSpec spec;
  spec.serial = serial;
  spec.supported = supported;
  std::string inserted;
  Change([&](simtoken::DeviceState &s) { inserted = simtoken::InsertNewToken(s, slot, spec); });
  return inserted;
}

void SimModuleTest::Remove(CK_SLOT_ID slot) {
  Change([&](simtoken::DeviceState &s) { simtoken::RemoveToken(s, slot); });
}

void SimModuleTest::PutBack(CK_SLOT_ID slot, const std::string &serial) {
  Change([&](simtoken::DeviceState &s) { simtoken::InsertRemovedToken(s, slot, serial); });
}

void SimModuleTest::Move(CK_SLOT_ID from, CK_SLOT_ID to) {
  Change([&](simtoken::DeviceState &s) { simtoken::MoveToken(s, from, to); });
}

}  // namespace polltest
