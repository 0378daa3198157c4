/*
 * Test controls of the simulated module libveldpkcs11.so. A test reaches the instance it
 * loaded through dlsym on that instance's handle; the functions act on that process only,
 * except the reader and token changes, which write the shared device state of the system
 * root ($VELDA_SYSTEM_ROOT) like velda-sim does.
 *
 * Function names are the PKCS#11 names, e.g. "C_GetSlotList" or "C_TRV_Login".
 *
 * The detector of two threads inside the module: when the application initialised the
 * module with C_Initialize(NULL) (or without CKF_OS_LOCKING_OK), it promised never to call
 * from two threads at once. A call that starts while another thread is inside the module
 * is counted as a violation and fails with CKR_FUNCTION_FAILED without doing anything, so
 * the fault is visible to the caller as well as in the count. After an initialisation with
 * CKF_OS_LOCKING_OK the module serialises calls itself and counts nothing.
 */
#ifndef VELDPKCS11_VELDSIM_CONTROL_H
#define VELDPKCS11_VELDSIM_CONTROL_H

#include <p11-kit/pkcs11.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELDSIM_FUNCTION_NAME_SIZE 48
#define VELDSIM_ARGUMENTS_SIZE 1024
#define VELDSIM_PIN_DIGEST_SIZE 32
#define VELDSIM_JOURNAL_CAPACITY 1024

/* Fault injection: the next `count` calls of `function` return `rv` at once, without
 * touching any state. A count of 0 removes the fault. CKR_ARGUMENTS_BAD for an unknown
 * function name. */
CK_RV veldsim_inject_fault(const char *function, CK_ULONG count, CK_RV rv);
/* As veldsim_inject_fault, but the next `skip` calls of `function` run as usual first, so a
 * test can fail the second of two calls. Replaces any pending fault of the function. */
CK_RV veldsim_inject_fault_after(const char *function, CK_ULONG skip, CK_ULONG count, CK_RV rv);
void veldsim_clear_faults(void);

/* Every later call of `function` waits this long inside the module before it runs
 * (0 removes the delay). */
CK_RV veldsim_set_delay(const char *function, CK_ULONG milliseconds);
void veldsim_clear_delays(void);

/* One call as the module received it. For the PIN-taking calls (C_Login, C_TRV_Login,
 * C_SetPIN, C_TRV_UnblockUserPIN, C_TRV_InitToken, and C_TRV_LoadCert with its password)
 * the PINs in argument order: the length passed and a digest salted with a secret of this
 * process, never the bytes. veldsim_journal_pin_equals tells whether a PIN is the one an
 * entry received. */
typedef struct veldsim_journal_entry {
  char function[VELDSIM_FUNCTION_NAME_SIZE];
  char arguments[VELDSIM_ARGUMENTS_SIZE]; /* e.g. "hSession=1 userType=1"; never a PIN;
                                             texts (a file path) as "path=[...]" */
  CK_RV rv;
  CK_ULONG pinCount;                      /* 0, 1 or 2 */
  CK_ULONG pinLength[2];
  CK_BBOOL pinPresent[2];                 /* false: a null pointer was passed */
  CK_BYTE pinDigest[2][VELDSIM_PIN_DIGEST_SIZE];
} veldsim_journal_entry;

/* The journal is off when the module is loaded; while it is on, calls are kept in memory
 * only, oldest first, at most VELDSIM_JOURNAL_CAPACITY entries (the oldest are dropped).
 * Switching it off keeps the entries until veldsim_journal_clear. */
void veldsim_journal_enable(CK_BBOOL enabled);
size_t veldsim_journal_size(void);
/* Copies entry `index`; CKR_ARGUMENTS_BAD when there is none. */
CK_RV veldsim_journal_entry_at(size_t index, veldsim_journal_entry *entry);
/* Wipes and removes every entry. */
void veldsim_journal_clear(void);
/* True when PIN number `which` (0 or 1) of the entry was given and is exactly these
 * `length` bytes. */
CK_BBOOL veldsim_journal_pin_equals(const veldsim_journal_entry *entry, CK_ULONG which,
                                    const CK_UTF8CHAR *pin, CK_ULONG length);

/* Calls that found another thread inside the module, since the load or the last reset. */
CK_ULONG veldsim_concurrency_violations(void);
void veldsim_reset_concurrency_violations(void);

/* Readers and tokens of the shared state. CKR_ARGUMENTS_BAD for a change the devices
 * refuse (no such slot, reader not empty, serial number in use), CKR_GENERAL_ERROR when the
 * state file cannot be read or written. */
CK_RV veldsim_add_reader(const char *description, CK_SLOT_ID *slotId);
CK_RV veldsim_remove_reader(CK_SLOT_ID slotId);
/* A new token with the factory PINs; serial NULL or "" gives the next free one. */
CK_RV veldsim_insert_token(CK_SLOT_ID slotId, const char *serial, const char *label,
                           CK_BBOOL supported);
CK_RV veldsim_reinsert_token(CK_SLOT_ID slotId, const char *serial);
CK_RV veldsim_remove_token(CK_SLOT_ID slotId);
CK_RV veldsim_move_token(CK_SLOT_ID fromSlotId, CK_SLOT_ID toSlotId);
/* The token logs its user out on its own: calls that need a login then give
 * CKR_USER_NOT_LOGGED_IN and C_TRV_PINVerificationStatus reports 0. */
CK_RV veldsim_auto_logout(CK_SLOT_ID slotId);

#ifdef __cplusplus
}
#endif

#endif
