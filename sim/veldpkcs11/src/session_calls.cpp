#include "calls.h"
#include "module.h"

#include "platform/openssl_context.h"

namespace veldsim {

CK_RV OpenSession(CK_SLOT_ID slotId, CK_FLAGS flags, CK_SESSION_HANDLE_PTR session)
{
  if (!session) return CKR_ARGUMENTS_BAD;
  return Module::Instance().OpenSession(slotId, flags, session);
}

CK_RV CloseSession(CK_SESSION_HANDLE session) { return Module::Instance().CloseSession(session); }

CK_RV CloseAllSessions(CK_SLOT_ID slotId) { return Module::Instance().CloseAllSessions(slotId); }

CK_RV GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info)
{
  if (!info) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  bool readWrite = (context.session->flags & CKF_RW_SESSION) != 0;
  info->slotID = context.session->slotId;
  info->flags = context.session->flags;
  info->ulDeviceError = 0;
  // The flags are not consulted for the security officer, because OpenSession refuses a read-only
  // session during that login.
  if (context.login == CKU_SO)
    info->state = CKS_RW_SO_FUNCTIONS;
  else if (context.login == CKU_USER)
    info->state = readWrite ? CKS_RW_USER_FUNCTIONS : CKS_RO_USER_FUNCTIONS;
  else
    info->state = readWrite ? CKS_RW_PUBLIC_SESSION : CKS_RO_PUBLIC_SESSION;
  return CKR_OK;
}

CK_RV GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length)
{
  if (!data && length) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (length == 0) return CKR_OK;
  if (length > 0x7FFFFFFFUL) return CKR_ARGUMENTS_BAD;
  return platform::OpenSslRandom(data, length) ? CKR_OK : CKR_FUNCTION_FAILED;
}

}  // namespace veldsim
