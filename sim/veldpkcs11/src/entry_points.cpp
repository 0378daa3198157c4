// The implemented standard entry points. Each only forwards to its function in calls.h
// through the call frame; no exception crosses this boundary.
#include "call_frame.h"
#include "calls.h"
#include "export.h"

using veldsim::Call;
using veldsim::CallArgs;

// Marked BeforeInitialization because this is the call that brings the module up; with the default
// framing it would be treated like calls that come after initialization. The argument itself goes
// to the module, while the call arguments hold only whether it was null.
VELDSIM_EXPORT CK_RV C_Initialize(CK_VOID_PTR initArgs)
{
  return Call("C_Initialize", CallArgs().Add("pInitArgs", initArgs != nullptr),
              [&] { return veldsim::Module::Instance().Initialize(initArgs); }, veldsim::Framing::BeforeInitialization);
}

// Shares the framing of C_Initialize, so a call without a prior initialization is left to
// Module::Finalize to answer.
VELDSIM_EXPORT CK_RV C_Finalize(CK_VOID_PTR reserved)
{
  return Call("C_Finalize", CallArgs(), [&] { return veldsim::Module::Instance().Finalize(reserved); },
              veldsim::Framing::BeforeInitialization);
}

// Asks about the library as a whole, so it takes neither slot nor session and has no call
// arguments to add.
VELDSIM_EXPORT CK_RV C_GetInfo(CK_INFO_PTR info)
{
  return Call("C_GetInfo", CallArgs(), [&] { return veldsim::GetInfo(info); });
}

// The slot array appears in the call arguments only as null or not null, which tells a size query
// from a real fetch. By the standard, a null array asks for the number of slots alone.
VELDSIM_EXPORT CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count)
{
  return Call("C_GetSlotList", CallArgs().Add("tokenPresent", tokenPresent).Add("pSlotList", slots != nullptr),
              [&] { return veldsim::GetSlotList(tokenPresent, slots, count); });
}

// Describes the reader slot, whereas C_GetTokenInfo below describes the token in it.
VELDSIM_EXPORT CK_RV C_GetSlotInfo(CK_SLOT_ID slotId, CK_SLOT_INFO_PTR info)
{
  return Call("C_GetSlotInfo", CallArgs().Add("slotID", slotId), [&] { return veldsim::GetSlotInfo(slotId, info); });
}

VELDSIM_EXPORT CK_RV C_GetTokenInfo(CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info)
{
  return Call("C_GetTokenInfo", CallArgs().Add("slotID", slotId), [&] { return veldsim::GetTokenInfo(slotId, info); });
}

// Both PINs go through Pin and not Add, together with their lengths. Keep it that way for every
// PIN argument, so that each one gets the handling meant for PINs. Whose PIN changes is decided by
// the login of the session, not by a parameter.
VELDSIM_EXPORT CK_RV C_SetPIN(CK_SESSION_HANDLE session, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength,
                              CK_UTF8CHAR_PTR newPin, CK_ULONG newLength)
{
  return Call("C_SetPIN", CallArgs().Add("hSession", session).Pin(oldPin, oldLength).Pin(newPin, newLength),
              [&] { return veldsim::SetPin(session, oldPin, oldLength, newPin, newLength); });
}

// The application pointer and the notify callback are unnamed and go no further, so OpenSession
// receives no callback to invoke.
VELDSIM_EXPORT CK_RV C_OpenSession(CK_SLOT_ID slotId, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY,
                                   CK_SESSION_HANDLE_PTR session)
{
  return Call("C_OpenSession", CallArgs().Add("slotID", slotId).Add("flags", flags),
              [&] { return veldsim::OpenSession(slotId, flags, session); });
}

// Ends one session, named by its handle.
VELDSIM_EXPORT CK_RV C_CloseSession(CK_SESSION_HANDLE session)
{
  return Call("C_CloseSession", CallArgs().Add("hSession", session), [&] { return veldsim::CloseSession(session); });
}

// Takes a slot and not a session handle, since it covers every session the application has there.
VELDSIM_EXPORT CK_RV C_CloseAllSessions(CK_SLOT_ID slotId)
{
  return Call("C_CloseAllSessions", CallArgs().Add("slotID", slotId),
              [&] { return veldsim::CloseAllSessions(slotId); });
}

VELDSIM_EXPORT CK_RV C_GetSessionInfo(CK_SESSION_HANDLE session, CK_SESSION_INFO_PTR info)
{
  return Call("C_GetSessionInfo", CallArgs().Add("hSession", session),
              [&] { return veldsim::GetSessionInfo(session, info); });
}

// The false asks for standard result codes. After a wrong PIN with three tries left, Login gets 3
// from the PIN rule and returns CKR_PIN_INCORRECT; with true it would return the 3 itself.
VELDSIM_EXPORT CK_RV C_Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, CK_UTF8CHAR_PTR pin, CK_ULONG length)
{
  return Call("C_Login", CallArgs().Add("hSession", session).Add("userType", user).Pin(pin, length),
              [&] { return veldsim::Login(session, user, pin, length, false); });
}

// Needs only the session: the role to log out is the one already recorded for it.
VELDSIM_EXPORT CK_RV C_Logout(CK_SESSION_HANDLE session)
{
  return Call("C_Logout", CallArgs().Add("hSession", session), [&] { return veldsim::Logout(session); });
}

// The attribute count enters the call arguments, the attribute values do not; a template may hold
// key material.
VELDSIM_EXPORT CK_RV C_CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                                    CK_OBJECT_HANDLE_PTR object)
{
  return Call("C_CreateObject", CallArgs().Add("hSession", session).Add("ulCount", count),
              [&] { return veldsim::CreateObject(session, attributes, count, object); });
}

VELDSIM_EXPORT CK_RV C_DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
  return Call("C_DestroyObject", CallArgs().Add("hSession", session).Add("hObject", object),
              [&] { return veldsim::DestroyObject(session, object); });
}

// By the standard, a null value pointer in an entry asks for that attribute's length, so this call
// too is often made twice with the same template.
VELDSIM_EXPORT CK_RV C_GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                         CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  return Call("C_GetAttributeValue", CallArgs().Add("hSession", session).Add("hObject", object).Add("ulCount", count),
              [&] { return veldsim::GetAttributeValue(session, object, attributes, count); });
}

VELDSIM_EXPORT CK_RV C_SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                                         CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  return Call("C_SetAttributeValue", CallArgs().Add("hSession", session).Add("hObject", object).Add("ulCount", count),
              [&] { return veldsim::SetAttributeValue(session, object, attributes, count); });
}

// Starts a search that C_FindObjects reads and C_FindObjectsFinal ends. By the standard, an empty
// template matches all objects the session may see.
VELDSIM_EXPORT CK_RV C_FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  return Call("C_FindObjectsInit", CallArgs().Add("hSession", session).Add("ulCount", count),
              [&] { return veldsim::FindObjectsInit(session, attributes, count); });
}

// Hands out at most maximum handles per call; an application repeats it until *found is 0.
VELDSIM_EXPORT CK_RV C_FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maximum,
                                   CK_ULONG_PTR found)
{
  return Call("C_FindObjects",
              CallArgs().Add("hSession", session).Add("phObject", objects != nullptr).Add("ulMaxObjectCount", maximum),
              [&] { return veldsim::FindObjects(session, objects, maximum, found); });
}

// Ends the search even if not all matches were fetched. Without it the session's search stays
// active.
VELDSIM_EXPORT CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE session)
{
  return Call("C_FindObjectsFinal", CallArgs().Add("hSession", session),
              [&] { return veldsim::FindObjectsFinal(session); });
}

// The buffer belongs to the caller and is filled in place, so only its length enters the call
// arguments.
VELDSIM_EXPORT CK_RV C_GenerateRandom(CK_SESSION_HANDLE session, CK_BYTE_PTR data, CK_ULONG length)
{
  return Call("C_GenerateRandom", CallArgs().Add("hSession", session).Add("ulRandomLen", length),
              [&] { return veldsim::GenerateRandom(session, data, length); });
}

// Functions do not run in parallel with the application: nothing to report or cancel.
VELDSIM_EXPORT CK_RV C_GetFunctionStatus(CK_SESSION_HANDLE session)
{
  // The lambda does not look at the session, so this code is its answer for any handle.
  return Call("C_GetFunctionStatus", CallArgs().Add("hSession", session), [] { return CKR_FUNCTION_NOT_PARALLEL; });
}

// A legacy call like C_GetFunctionStatus, kept because the function list has a place for it.
VELDSIM_EXPORT CK_RV C_CancelFunction(CK_SESSION_HANDLE session)
{
  return Call("C_CancelFunction", CallArgs().Add("hSession", session), [] { return CKR_FUNCTION_NOT_PARALLEL; });
}
