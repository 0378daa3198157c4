#include "entry_points.h"

#include "export_frame.h"
#include "handle_table.h"
#include "process_objects.h"
#include "provider_heap.h"
#include "provider_record.h"

namespace velstor {

namespace {

SECURITY_STATUS FreeProviderWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL");
  frame.Line("Deleting PIN cache");
  DeletePin(*provider);
  frame.Line("Deleting key object list");
  DeleteKeyObjectList(*provider);
  frame.Line("Deleting KSP name");
  DeleteName(*provider);
  frame.Line("Deleting provider context");
  DeleteContext(*provider);
  frame.Line("Deleting reader name");
  DeleteReaderName(*provider);
  frame.Line("Closing cryptographic session");
  // The record stays when the session cannot be closed, so the caller may free it again.
  if (Module().C_CloseSession(provider->hSession) != CKR_OK)
    return frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: An internal error occured");
  // Keys the caller did not free go with their provider; their handles are unknown from now.
  // Each record, and the provider's, is released once the last call still using it ends.
  TakeKeysOf(provider.get());
  UnregisterProvider(provider.get());
  return ERROR_SUCCESS;
}

}  // namespace

SECURITY_STATUS FreeProvider(NCRYPT_PROV_HANDLE hProvider) {
  ExportFrame frame("VELDAKSPFreeProvider");
  frame.Arg("hProvider : ", hProvider);
  ClearProviderCache();
  return Complete(frame, [&] { return FreeProviderWork(frame, hProvider); });
}

SECURITY_STATUS FreeBuffer(PVOID pvInput) {
  ExportFrame frame("VELDAKSPFreeBuffer");
  frame.Arg("pvInput: ", pvInput);
  ClearProviderCache();
  return Complete(frame, [&] {
    ReleaseCallerBuffer(pvInput);
    return ERROR_SUCCESS;
  });
}

}  // namespace velstor
