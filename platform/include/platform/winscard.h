/*
 * The smart-card service (PC/SC) as the suite uses it: a context and the list of the
 * readers it knows, read afresh at every listing, so a reader attached or removed is seen
 * at the next call. Wide text is UTF-16 (WCHAR is char16_t). Here libwinscard.so serves it,
 * over the simulated devices of the system root ($VELDA_SYSTEM_ROOT).
 */
#ifndef PLATFORM_WINSCARD_H
#define PLATFORM_WINSCARD_H

#include "platform/win_types.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINSCARD_API __attribute__((visibility("default")))

typedef uintptr_t SCARDCONTEXT;
typedef SCARDCONTEXT *LPSCARDCONTEXT;
typedef const void *LPCVOID;

/* Scopes of a context. */
#define SCARD_SCOPE_USER     0
#define SCARD_SCOPE_TERMINAL 1
#define SCARD_SCOPE_SYSTEM   2

/* Given as the length of a list: the service allocates it and the caller passes the
 * address of a pointer instead of a buffer; SCardFreeMemory releases it. */
#define SCARD_AUTOALLOCATE ((DWORD)-1)

/* Reader groups. */
#define SCARD_ALL_READERS     u"SCard$AllReaders\0"
#define SCARD_DEFAULT_READERS u"SCard$DefaultReaders\0"

/* Return codes (LONG values of the service). */
#define SCARD_S_SUCCESS              ((LONG)0x00000000)
#define SCARD_F_INTERNAL_ERROR       ((LONG)0x80100001)
#define SCARD_E_INVALID_HANDLE       ((LONG)0x80100003)
#define SCARD_E_INVALID_PARAMETER    ((LONG)0x80100004)
#define SCARD_E_NO_MEMORY            ((LONG)0x80100006)
#define SCARD_E_INSUFFICIENT_BUFFER  ((LONG)0x80100008)
#define SCARD_E_UNKNOWN_READER       ((LONG)0x80100009)
#define SCARD_E_INVALID_VALUE        ((LONG)0x80100011)
#define SCARD_E_NO_SERVICE           ((LONG)0x8010001D)
#define SCARD_E_SERVICE_STOPPED      ((LONG)0x8010001E)
#define SCARD_E_NO_READERS_AVAILABLE ((LONG)0x8010002E)
#define SCARD_W_WRONG_CHV            ((LONG)0x8010006B)
#define SCARD_W_CHV_BLOCKED          ((LONG)0x8010006C)
#define SCARD_W_CANCELLED_BY_USER    ((LONG)0x8010006E)

/* A context for the calls below; SCARD_E_INVALID_VALUE for an unknown scope,
 * SCARD_E_INVALID_PARAMETER without phContext. */
WINSCARD_API LONG SCardEstablishContext(DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2,
                                        LPSCARDCONTEXT phContext);
/* Ends a context and releases every list still allocated for it. */
WINSCARD_API LONG SCardReleaseContext(SCARDCONTEXT hContext);

/* The reader names as a multi-string (each name ends with a NUL, the list with one more),
 * in the order the devices hold them. mszGroups NULL or a standard group lists every
 * reader. *pcchReaders in characters:
 *   - mszReaders NULL: the length needed is written, SCARD_S_SUCCESS;
 *   - SCARD_AUTOALLOCATE: mszReaders is really a WCHAR **, receiving a list the service
 *     allocates (release it with SCardFreeMemory); the length is written;
 *   - else the buffer's length: SCARD_E_INSUFFICIENT_BUFFER (with the length needed) when
 *     it is too short.
 * SCARD_E_NO_READERS_AVAILABLE when there is no reader. */
WINSCARD_API LONG SCardListReadersW(SCARDCONTEXT hContext, LPCWSTR mszGroups, LPWSTR mszReaders,
                                    LPDWORD pcchReaders);
/* Releases a list allocated for the context; SCARD_E_INVALID_PARAMETER for a block the
 * context did not allocate. */
WINSCARD_API LONG SCardFreeMemory(SCARDCONTEXT hContext, LPCVOID pvMem);

#ifdef __cplusplus
}
#endif

#endif
