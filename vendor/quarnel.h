/*
 * The certificate viewer library "Quarnel.dll" (libQuarnel.so here), as its callers see it.
 * GetFunctionList fills a table of four pointer-sized entries that the caller provides:
 *   0  reserved, not called
 *   1  QUARNEL_READY_FN: 0 when the viewer can show certificates
 *   2  QUARNEL_VIEW_FN(1, DER bytes, their count): shows the certificate in a modal window
 *      and returns when it is closed: 0 closed, QUARNEL_CANCELLED when cancelled, any other
 *      Windows error code for a failure
 *   3  reserved, not called
 */
#ifndef QUARNEL_QUARNEL_H
#define QUARNEL_QUARNEL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUARNEL_TABLE_ENTRIES 4
#define QUARNEL_ENTRY_READY 1
#define QUARNEL_ENTRY_VIEW 2
#define QUARNEL_CANCELLED 1223u /* ERROR_CANCELLED */

typedef uint32_t (*QUARNEL_READY_FN)(void);
typedef uint32_t (*QUARNEL_VIEW_FN)(uint32_t flags, const uint8_t *der, uint32_t length);
typedef void (*QUARNEL_ENTRY)(void);
typedef int (*QUARNEL_GET_FUNCTION_LIST_FN)(QUARNEL_ENTRY table[QUARNEL_TABLE_ENTRIES]);

int GetFunctionList(QUARNEL_ENTRY table[QUARNEL_TABLE_ENTRIES]);

#ifdef __cplusplus
}
#endif

#endif
