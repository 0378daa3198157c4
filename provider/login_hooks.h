/*
 * Test hooks of the provider's login, exported from libvelstor.so; a test that loaded the
 * library reaches them with dlsym. They run the login that key operations run before they
 * use a key, on a provider handle that OpenProvider gave out.
 */
#ifndef VELSTOR_LOGIN_HOOKS_H
#define VELSTOR_LOGIN_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Login(provider, flags): its status (0 when the session is logged in). */
typedef int32_t (*VelstorLoginProviderFn)(uintptr_t provider, uint32_t flags);
__attribute__((visibility("default"))) int32_t VelstorLoginProvider(uintptr_t provider, uint32_t flags);

/* LogoutToken(provider): its status. */
typedef int32_t (*VelstorLogoutProviderFn)(uintptr_t provider);
__attribute__((visibility("default"))) int32_t VelstorLogoutProvider(uintptr_t provider);

#ifdef __cplusplus
}
#endif

#endif
