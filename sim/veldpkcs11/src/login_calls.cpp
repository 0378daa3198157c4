/*
 * Handles login, logout, PIN changes and the token label, plus the query whether the user is
 * logged in. Each call first resolves its session into a context with token and login. PIN checks
 * then run as rules inside ChangeToken, so that a changed try counter reaches the stored token
 * state, while the login itself is recorded separately by the module.
 */
#include "calls.h"
#include "module.h"

#include "simtoken/token_rules.h"

#include <functional>

namespace veldsim {
namespace {

// A null PIN is accepted only with length 0, as an empty one.
bool PinArgumentValid(const CK_UTF8CHAR *pin, CK_ULONG length) { return pin || length == 0; }

// A PIN that cannot be read. The vendor PIN calls answer CKR_PIN_INVALID, since their
// results 1 to 14 (CKR_ARGUMENTS_BAD among them) mean tries left.
CK_RV UnreadablePin(bool vendorCodes) { return vendorCodes ? CKR_PIN_INVALID : CKR_ARGUMENTS_BAD; }

// Any role but the SO gets the user PIN, so callers must have ruled out other roles. The reference
// lets a rule change the token in place.
simtoken::PinState &PinOf(simtoken::Token &token, CK_USER_TYPE user)
{
  return user == CKU_SO ? token.soPin : token.userPin;
}

// Compares the lock as well as the count, so a change of either one is noticed.
bool CounterChanged(const simtoken::PinState &before, const simtoken::PinState &after)
{
  return before.triesLeft != after.triesLeft || before.locked != after.locked;
}

// Runs a PIN rule of the role on the session's token. The state is written when the rule
// succeeded or moved the role's try counter (a wrong PIN must count in every process).
CK_RV RunPinRule(const SessionContext &context, CK_USER_TYPE role,
                 const std::function<CK_RV(simtoken::Token &)> &rule)
{
  return Module::Instance().ChangeToken(context, [&](simtoken::DeviceState &, simtoken::Token &token, bool &write) {
    // Has to be a copy: the rule changes the same PinState in place, and a reference would never
    // show a difference.
    simtoken::PinState before = PinOf(token, role);
    CK_RV result = rule(token);
    write = CounterChanged(before, PinOf(token, role));
    return result;
  });
}

}  // namespace

CK_RV Login(CK_SESSION_HANDLE session, CK_USER_TYPE user, const CK_UTF8CHAR *pin, CK_ULONG length,
            bool vendorCodes)
{
  Module &module = Module::Instance();
  SessionContext context;
  CK_RV rv = module.Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (user != CKU_SO && user != CKU_USER) return CKR_USER_TYPE_INVALID;
  if (!PinArgumentValid(pin, length)) return UnreadablePin(vendorCodes);
  // Checked before the PIN, so a repeated login costs no try.
  if (context.login)
    return *context.login == user ? CKR_USER_ALREADY_LOGGED_IN : CKR_USER_ANOTHER_ALREADY_LOGGED_IN;
  // The SO works only in read/write sessions, so one open read-only session blocks this login.
  if (user == CKU_SO && module.ReadOnlySessionOpen(*context.session)) return CKR_SESSION_READ_ONLY_EXISTS;
  if (user == CKU_USER && !(context.token->flags & CKF_USER_PIN_INITIALIZED))
    return CKR_USER_PIN_NOT_INITIALIZED;
  std::uint64_t logoutCount = 0;
  // The logout count is taken from the same token state the PIN is checked against, then handed to
  // SetLogin with the role.
  rv = RunPinRule(context, user, [&](simtoken::Token &token) {
    logoutCount = token.logoutCount;
    return simtoken::VerifyPin(PinOf(token, user), pin, length);
  });
  if (rv == CKR_OK) module.SetLogin(*context.session, user, logoutCount);
  // Turns a tries-left result into the standard code: 3 becomes CKR_PIN_INCORRECT here but stays 3
  // for a vendor call. CKR_OK is 0 and falls outside the range.
  if (!vendorCodes && rv >= 1 && rv <= simtoken::kMaxReportedTriesLeft) return CKR_PIN_INCORRECT;
  return rv;
}

CK_RV Logout(CK_SESSION_HANDLE session)
{
  Module &module = Module::Instance();
  SessionContext context;
  CK_RV rv = module.Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (!context.login) return CKR_USER_NOT_LOGGED_IN;
  module.ClearLogin(*context.session);
  return CKR_OK;
}

// Changes the PIN of whoever is logged in on the session.
CK_RV SetPin(CK_SESSION_HANDLE session, const CK_UTF8CHAR *oldPin, CK_ULONG oldLength,
             const CK_UTF8CHAR *newPin, CK_ULONG newLength)
{
  Module &module = Module::Instance();
  SessionContext context;
  CK_RV rv = module.Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (!PinArgumentValid(oldPin, oldLength) || !PinArgumentValid(newPin, newLength)) return CKR_ARGUMENTS_BAD;
  if (!context.login) return CKR_USER_NOT_LOGGED_IN;
  // Changing a PIN writes to the token, so a read-only session is refused before a try can be
  // spent.
  if (!(context.session->flags & CKF_RW_SESSION)) return CKR_SESSION_READ_ONLY;
  CK_USER_TYPE user = *context.login;
  return RunPinRule(context, user, [&](simtoken::Token &token) {
    return simtoken::ChangePin(PinOf(token, user), oldPin, oldLength, newPin, newLength);
  });
}

// Needs no login, because the SO PIN comes with the call.
CK_RV UnblockUserPin(CK_SESSION_HANDLE session, const CK_UTF8CHAR *soPin, CK_ULONG soLength,
                     const CK_UTF8CHAR *newPin, CK_ULONG newLength)
{
  Module &module = Module::Instance();
  SessionContext context;
  CK_RV rv = module.Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (!PinArgumentValid(soPin, soLength) || !PinArgumentValid(newPin, newLength)) return UnreadablePin(true);
  // The role is the SO although the user PIN gets changed: the PIN being checked is the SO's, so
  // its counter decides about writing after a failure.
  return RunPinRule(context, CKU_SO, [&](simtoken::Token &token) {
    return simtoken::UnblockUserPin(token, soPin, soLength, newPin, newLength);
  });
}

CK_RV SetTokenLabel(CK_SESSION_HANDLE session, const CK_UTF8CHAR *label, CK_ULONG length)
{
  Module &module = Module::Instance();
  SessionContext context;
  CK_RV rv = module.Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (!label && length) return CKR_ARGUMENTS_BAD;
  // An SO login does not suffice here.
  if (context.login != CKU_USER) return CKR_USER_NOT_LOGGED_IN;
  // The write flag is left alone, since no try counter is involved.
  return module.ChangeToken(context, [&](simtoken::DeviceState &, simtoken::Token &token, bool &) {
    return simtoken::SetLabel(token, label, length);
  });
}

// Reports the user login only; with the SO logged in the answer is CK_FALSE.
CK_RV PinVerificationStatus(CK_SESSION_HANDLE session, CK_BBOOL *verified)
{
  if (!verified) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  *verified = context.login == CKU_USER ? CK_TRUE : CK_FALSE;
  return CKR_OK;
}

}  // namespace veldsim
