/*
 * Test controls of the simulated smart-card service libwinscard.so. They act on the
 * process that calls them only (never on the device state of the system root).
 */
#ifndef WINSCARD_WINSCARD_SIM_CONTROL_H
#define WINSCARD_WINSCARD_SIM_CONTROL_H

#include "platform/winscard.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The next `count` calls of `function` ("SCardEstablishContext", "SCardListReadersW",
 * "SCardReleaseContext", "SCardFreeMemory") return `code` at once and change nothing; a
 * count of 0 removes the fault. SCARD_E_INVALID_PARAMETER for an unknown name. */
WINSCARD_API LONG winscardsim_fail_next(const char *function, DWORD count, LONG code);

/* A reader that the service knows but no slot of the module stands for (a reader of
 * another maker, say), listed after the readers of the devices. `name` is UTF-8, 1 to
 * 4096 bytes; SCARD_E_INVALID_PARAMETER otherwise. */
WINSCARD_API LONG winscardsim_attach_foreign_reader(const char *name);

/* Removes every fault and every foreign reader. */
WINSCARD_API void winscardsim_reset(void);

/* Contexts established and not yet released, and lists allocated and not yet freed. */
WINSCARD_API DWORD winscardsim_open_contexts(void);
WINSCARD_API DWORD winscardsim_allocated_lists(void);

#ifdef __cplusplus
}
#endif

#endif
