// The exported test controls (veldsim_control.h). They never throw: a failure is a code.
#include "export.h"
#include "test_controls.h"

#include "simtoken/counters.h"
#include "simtoken/devices.h"

#include <openssl/crypto.h>

#include <stdexcept>
#include <string>

using veldsim::TestControls;

namespace {

// Runs a change of the shared device state of this process's system root.
CK_RV ChangeDevices(const std::function<void(simtoken::DeviceState &)> &change)
{
  // Each call opens the store for the system root itself and does not use Module, so devices can
  // be changed before C_Initialize. The catches run from the specific exception types to the
  // general one, and the last keeps any other exception from leaving through the extern "C"
  // callers.
  try {
    simtoken::StateStore::ForSystemRoot().Update(change);
    return CKR_OK;
  } catch (const simtoken::DeviceError &) {
    // The device functions refuse a request by throwing DeviceError, which is therefore reported
    // as the caller's mistake.
    return CKR_ARGUMENTS_BAD;
  } catch (const simtoken::CounterExhausted &) {
    return CKR_DEVICE_MEMORY;
  } catch (...) {
    return CKR_GENERAL_ERROR;
  }
}

// Building a std::string from a null pointer is undefined, so null is replaced before the
// conversion.
std::string TextOrEmpty(const char *text) { return text ? text : ""; }

}  // namespace

VELDSIM_EXPORT CK_RV veldsim_inject_fault(const char *function, CK_ULONG count, CK_RV rv)
{
  // The name is checked here so that a misspelt function gets an error at once, instead of a fault
  // that no call would ever pick up.
  if (!function || !veldsim::IsModuleFunctionName(function)) return CKR_ARGUMENTS_BAD;
  TestControls::Instance().SetFault(function, count, rv);
  return CKR_OK;
}

VELDSIM_EXPORT CK_RV veldsim_inject_fault_after(const char *function, CK_ULONG skip, CK_ULONG count,
                                                CK_RV rv)
{
  if (!function || !veldsim::IsModuleFunctionName(function)) return CKR_ARGUMENTS_BAD;
  // SetFault takes skip as its last argument, while the exported function takes it before count;
  // keep the two orders apart when editing.
  TestControls::Instance().SetFault(function, count, rv, skip);
  return CKR_OK;
}

VELDSIM_EXPORT void veldsim_clear_faults(void) { TestControls::Instance().ClearFaults(); }

VELDSIM_EXPORT CK_RV veldsim_set_delay(const char *function, CK_ULONG milliseconds)
{
  if (!function || !veldsim::IsModuleFunctionName(function)) return CKR_ARGUMENTS_BAD;
  TestControls::Instance().SetDelay(function, milliseconds);
  return CKR_OK;
}

VELDSIM_EXPORT void veldsim_clear_delays(void) { TestControls::Instance().ClearDelays(); }

VELDSIM_EXPORT size_t veldsim_journal_size(void) { return TestControls::Instance().JournalSize(); }

VELDSIM_EXPORT CK_RV veldsim_journal_entry_at(size_t index, veldsim_journal_entry *entry)
{
  // A null entry is caught before JournalEntry runs; a false result from JournalEntry gives the
  // same code.
  if (!entry || !TestControls::Instance().JournalEntry(index, entry)) return CKR_ARGUMENTS_BAD;
  return CKR_OK;
}

VELDSIM_EXPORT void veldsim_journal_clear(void) { TestControls::Instance().ClearJournal(); }

VELDSIM_EXPORT void veldsim_journal_enable(CK_BBOOL enabled)
{
  TestControls::Instance().EnableJournal(enabled != CK_FALSE);
}

VELDSIM_EXPORT CK_BBOOL veldsim_journal_pin_equals(const veldsim_journal_entry *entry, CK_ULONG which,
                                                   const CK_UTF8CHAR *pin, CK_ULONG length)
{
  // The entry is the caller's own copy, so which is held below 2 as well as below pinCount before
  // it indexes the arrays. With pinCount 1, which 0 is looked at and which 1 answers CK_FALSE. A
  // null pin or a different length also answers CK_FALSE, without computing a digest.
  if (!entry || which >= entry->pinCount || which >= 2 || !entry->pinPresent[which] || !pin ||
      entry->pinLength[which] != length)
    return CK_FALSE;
  try {
    CK_BYTE digest[VELDSIM_PIN_DIGEST_SIZE];
    veldsim::PinDigest(pin, length, digest);
    // The journal keeps digests, not PINs, so the candidate is digested the same way and compared
    // in constant time. The local digest is wiped before the result is returned.
    const bool equal = CRYPTO_memcmp(digest, entry->pinDigest[which], sizeof digest) == 0;
    OPENSSL_cleanse(digest, sizeof digest);
    return equal ? CK_TRUE : CK_FALSE;
  } catch (const std::exception &) {
    // A digest that cannot be computed counts as not equal, as this function has no error code to
    // return.
    return CK_FALSE;
  }
}

VELDSIM_EXPORT CK_ULONG veldsim_concurrency_violations(void) { return TestControls::Instance().Violations(); }

VELDSIM_EXPORT void veldsim_reset_concurrency_violations(void) { TestControls::Instance().ResetViolations(); }

VELDSIM_EXPORT CK_RV veldsim_add_reader(const char *description, CK_SLOT_ID *slotId)
{
  if (!description) return CKR_ARGUMENTS_BAD;
  CK_SLOT_ID added = 0;
  CK_RV rv = ChangeDevices([&](simtoken::DeviceState &s) { added = simtoken::AddReader(s, description); });
  // slotId is optional and is written only after the state change succeeded, so on failure the
  // caller's variable keeps its value.
  if (rv == CKR_OK && slotId) *slotId = added;
  return rv;
}

VELDSIM_EXPORT CK_RV veldsim_remove_reader(CK_SLOT_ID slotId)
{
  return ChangeDevices([&](simtoken::DeviceState &s) { simtoken::RemoveReader(s, slotId); });
}

VELDSIM_EXPORT CK_RV veldsim_insert_token(CK_SLOT_ID slotId, const char *serial, const char *label,
                                          CK_BBOOL supported)
{
  simtoken::TokenSpec spec;
  spec.serial = TextOrEmpty(serial);
  // A null label leaves the default of TokenSpec in place, whereas a null serial is passed on as
  // an empty string.
  if (label) spec.label = label;
  spec.supported = supported != CK_FALSE;
  return ChangeDevices([&](simtoken::DeviceState &s) { simtoken::InsertNewToken(s, slotId, spec); });
}

VELDSIM_EXPORT CK_RV veldsim_reinsert_token(CK_SLOT_ID slotId, const char *serial)
{
  if (!serial) return CKR_ARGUMENTS_BAD;
  return ChangeDevices([&](simtoken::DeviceState &s) { simtoken::InsertRemovedToken(s, slotId, serial); });
}

VELDSIM_EXPORT CK_RV veldsim_remove_token(CK_SLOT_ID slotId)
{
  // Open sessions are not touched here. Module::FollowStateChange drops them when a later call
  // resolves a handle and sees the new state version.
  return ChangeDevices([&](simtoken::DeviceState &s) { simtoken::RemoveToken(s, slotId); });
}

VELDSIM_EXPORT CK_RV veldsim_move_token(CK_SLOT_ID fromSlotId, CK_SLOT_ID toSlotId)
{
  return ChangeDevices([&](simtoken::DeviceState &s) { simtoken::MoveToken(s, fromSlotId, toSlotId); });
}

VELDSIM_EXPORT CK_RV veldsim_auto_logout(CK_SLOT_ID slotId)
{
  return ChangeDevices([&](simtoken::DeviceState &s) { simtoken::LogOutAutomatically(s, slotId); });
}
