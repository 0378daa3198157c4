/*
 * Forwards the flag and the running query to free functions that need no launcher; a restart works
 * through the launcher given at construction.
 */
#include "app/settings/propagation_control.h"

#include "app/cert_prop/cert_prop_control.h"

std::uint32_t LaunchedPropagationControl::SetFlag(std::uint32_t value) { return SetKVSNFlag(value); }

bool LaunchedPropagationControl::IsRunning() { return IsPropagationServiceRunning(); }

void LaunchedPropagationControl::Restart(bool install, bool remove) {
  m_launcher.CloseProcessHandle();
  m_launcher.RunCertProp(install, remove);
}
