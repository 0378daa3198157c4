// The entry points this provider answers with "not supported", whatever their arguments.
#include "entry_points.h"

#include "export_frame.h"
#include "process_objects.h"

namespace velstor {

// Needs no handle check, since nothing is looked up or shown.
SECURITY_STATUS PromptUser(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, LPCWSTR, DWORD) {
  // Keeps the provider cache: an open after a prompt still takes the cached reader.
  ExportFrame frame("VELDAKSPPromptUser", "VELDAKSPPromptUser");
  frame.Line("NTE_NOT_SUPPORTED: PromptUser is not supported");
  return frame.FinishWith("VELDAKSPPromptUser", NTE_NOT_SUPPORTED);
}

// Unlike PromptUser, this drops the provider cache before refusing. The event handle is not
// written, so the caller has nothing to wait on.
SECURITY_STATUS NotifyChangeKey(NCRYPT_PROV_HANDLE, HANDLE *, DWORD) {
  ExportFrame frame("VELDAKSPNotifyChangeKey");
  ClearProviderCache();
  frame.Line("NTE_NOT_SUPPORTED: NotifyChangeKey is not supported");
  return frame.Finish(NTE_NOT_SUPPORTED);
}

// Leaves the secret handle output untouched; the caller must go by the status and not use that
// variable.
SECURITY_STATUS SecretAgreement(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE, NCRYPT_KEY_HANDLE,
                                NCRYPT_SECRET_HANDLE *, DWORD) {
  ExportFrame frame("VELDAKSPSecretAgreement");
  ClearProviderCache();
  frame.Line("NTE_NOT_SUPPORTED: SecretAgreement is not supported");
  return frame.FinishWith("VELDAKSPSecretAgreement - Exit", NTE_NOT_SUPPORTED);
}

// Neither the output buffer nor the result length is written, so a length query learns nothing
// from this call.
SECURITY_STATUS DeriveKey(NCRYPT_PROV_HANDLE, NCRYPT_SECRET_HANDLE, LPCWSTR, NCryptBufferDesc *,
                          PBYTE, DWORD, DWORD *, ULONG) {
  ExportFrame frame("VELDAKSPDeriveKey");
  ClearProviderCache();
  frame.Line("NTE_NOT_SUPPORTED: This version of VELDA KSP does not support key derivation.");
  return frame.Finish(NTE_NOT_SUPPORTED);
}

// SecretAgreement never hands out a secret, so there is nothing to release. The provider cache is
// kept, as in PromptUser.
SECURITY_STATUS FreeSecret(NCRYPT_PROV_HANDLE, NCRYPT_SECRET_HANDLE) {
  ExportFrame frame("VELDAKSPFreeSecret");
  frame.Line("NTE_NOT_SUPPORTED: FreeSecret is not supported.");
  return frame.Finish(NTE_NOT_SUPPORTED);
}

}  // namespace velstor
