// The exported login hooks (login_hooks.h). Nothing thrown leaves them.
#include "login_hooks.h"

#include "export_frame.h"
#include "login.h"

int32_t VelstorLoginProvider(uintptr_t provider, uint32_t flags)
{
  return velstor::Guard([&] { return velstor::Login(velstor::ProviderCall(provider).get(), flags); });
}

int32_t VelstorLogoutProvider(uintptr_t provider)
{
  return velstor::Guard([&] { return velstor::LogoutToken(velstor::ProviderCall(provider).get()); });
}
