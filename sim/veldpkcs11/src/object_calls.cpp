#include "calls.h"
#include "module.h"

#include "simtoken/objects.h"
#include "simtoken/pkcs12_import.h"

#include "simtoken/wipe.h"

#include <algorithm>
#include <cstring>

namespace veldsim {
namespace {

CK_RV ReadTemplate(const CK_ATTRIBUTE *attributes, CK_ULONG count, simtoken::AttributeList *out)
{
  if (!attributes && count) return CKR_ARGUMENTS_BAD;
  out->clear();
  for (CK_ULONG i = 0; i < count; ++i) {
    const CK_ATTRIBUTE &a = attributes[i];
    if (!a.pValue && a.ulValueLen) return CKR_ATTRIBUTE_VALUE_INVALID;
    const auto *bytes = static_cast<const std::uint8_t *>(a.pValue);
    out->emplace_back(a.type, simtoken::Bytes(bytes, bytes + (bytes ? a.ulValueLen : 0)));
  }
  return CKR_OK;
}

bool UserLoggedIn(const SessionContext &context) { return context.login == CKU_USER; }

// The object as the session may see it: private objects only after the user's login.
const simtoken::TokenObject *VisibleObject(const SessionContext &context, CK_OBJECT_HANDLE handle)
{
  const simtoken::TokenObject *object = simtoken::FindObject(*context.token, handle);
  if (!object || (simtoken::IsPrivateObject(*object) && !UserLoggedIn(context))) return nullptr;
  return object;
}

CK_RV WritableSession(CK_SESSION_HANDLE session, SessionContext *context)
{
  CK_RV rv = Module::Instance().Resolve(session, context);
  if (rv != CKR_OK) return rv;
  return (context->session->flags & CKF_RW_SESSION) ? CKR_OK : CKR_SESSION_READ_ONLY;
}

// The checks before a change by template: a read/write session and a readable template.
CK_RV PrepareChange(CK_SESSION_HANDLE session, const CK_ATTRIBUTE *attributes, CK_ULONG count,
                    SessionContext *context, simtoken::AttributeList *list)
{
  CK_RV rv = WritableSession(session, context);
  return rv == CKR_OK ? ReadTemplate(attributes, count, list) : rv;
}

// One entry of C_GetAttributeValue; its code, or CKR_OK.
CK_RV ReadAttribute(const simtoken::TokenObject &object, CK_ATTRIBUTE &entry)
{
  CK_RV rv = simtoken::CheckAttributeRead(object, entry.type);
  if (rv != CKR_OK) {
    entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return rv;
  }
  const simtoken::Bytes &value = object.attributes.at(entry.type);
  if (!entry.pValue) {
    entry.ulValueLen = value.size();
    return CKR_OK;
  }
  if (entry.ulValueLen < value.size()) {
    entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return CKR_BUFFER_TOO_SMALL;
  }
  if (!value.empty()) std::memcpy(entry.pValue, value.data(), value.size());
  entry.ulValueLen = value.size();
  return CKR_OK;
}

}  // namespace

CK_RV CreateObject(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object)
{
  if (!object) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  simtoken::AttributeList list;
  CK_RV rv = PrepareChange(session, attributes, count, &context, &list);
  if (rv != CKR_OK) return rv;
  bool loggedIn = UserLoggedIn(context);
  CK_OBJECT_HANDLE created = 0;
  rv = Module::Instance().ChangeToken(context, [&](simtoken::DeviceState &state, simtoken::Token &token, bool &) {
    CK_RV result = simtoken::CreateObject(state, token, list, &created);
    if (result == CKR_OK && !loggedIn && simtoken::IsPrivateObject(token.objects.back()))
      return CKR_USER_NOT_LOGGED_IN;  // nothing is written
    return result;
  });
  if (rv == CKR_OK) *object = created;
  return rv;
}

CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
  SessionContext context;
  CK_RV rv = WritableSession(session, &context);
  if (rv != CKR_OK) return rv;
  if (!VisibleObject(context, object)) return CKR_OBJECT_HANDLE_INVALID;
  return Module::Instance().ChangeToken(context, [&](simtoken::DeviceState &, simtoken::Token &token, bool &) {
    return simtoken::DestroyObject(token, object);
  });
}

CK_RV GetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  if (!attributes && count) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  const simtoken::TokenObject *found = VisibleObject(context, object);
  if (!found) return CKR_OBJECT_HANDLE_INVALID;
  // Every entry is answered; the first failure is the result, except that a read including
  // the value length of an unextractable key always says so (callers then read without it).
  CK_RV result = CKR_OK;
  for (CK_ULONG i = 0; i < count; ++i) {
    CK_RV entryRv = ReadAttribute(*found, attributes[i]);
    if (result == CKR_OK || entryRv == CKR_KEY_UNEXTRACTABLE) result = entryRv;
  }
  return result;
}

CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  SessionContext context;
  simtoken::AttributeList list;
  CK_RV rv = PrepareChange(session, attributes, count, &context, &list);
  if (rv != CKR_OK) return rv;
  if (!VisibleObject(context, object)) return CKR_OBJECT_HANDLE_INVALID;
  return Module::Instance().ChangeToken(context, [&](simtoken::DeviceState &, simtoken::Token &token, bool &) {
    simtoken::TokenObject *target = simtoken::FindObject(token, object);
    return target ? simtoken::SetAttributes(*target, list) : CKR_OBJECT_HANDLE_INVALID;
  });
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (!std::holds_alternative<std::monostate>(context.session->operation)) return CKR_OPERATION_ACTIVE;
  simtoken::AttributeList list;
  rv = ReadTemplate(attributes, count, &list);
  if (rv != CKR_OK) return rv;
  FindOperation search;
  search.matches = simtoken::MatchObjects(*context.token, list, UserLoggedIn(context));
  context.session->operation = std::move(search);
  return CKR_OK;
}

// Without a handle array only the number of the next matches (at most maximum) is
// written and the search does not advance.
CK_RV FindObjects(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maximum,
                  CK_ULONG_PTR found)
{
  if (!found) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  auto *search = std::get_if<FindOperation>(&context.session->operation);
  if (!search) return CKR_OPERATION_NOT_INITIALIZED;
  std::size_t remaining = search->matches.size() - search->next;
  CK_ULONG count = static_cast<CK_ULONG>(std::min<std::size_t>(remaining, maximum));
  if (objects) {
    std::copy_n(search->matches.begin() + static_cast<std::ptrdiff_t>(search->next), count, objects);
    search->next += count;
  }
  *found = count;
  return CKR_OK;
}

CK_RV FindObjectsFinal(CK_SESSION_HANDLE session)
{
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  if (!std::holds_alternative<FindOperation>(context.session->operation)) return CKR_OPERATION_NOT_INITIALIZED;
  context.session->operation = std::monostate{};
  return CKR_OK;
}

CK_RV LoadCert(CK_SESSION_HANDLE session, const CK_CHAR *path, const CK_CHAR *password, CK_ULONG passwordLength)
{
  if (!path || (!password && passwordLength)) return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = WritableSession(session, &context);
  if (rv != CKR_OK) return rv;
  if (!UserLoggedIn(context)) return CKR_USER_NOT_LOGGED_IN;
  std::string secret;
  if (password) secret.assign(reinterpret_cast<const char *>(password), passwordLength);
  simtoken::Pkcs12Objects objects;
  rv = simtoken::ReadPkcs12(reinterpret_cast<const char *>(path), secret, &objects);
  simtoken::Wipe(secret);
  if (rv != CKR_OK) return rv;
  return Module::Instance().ChangeToken(context, [&](simtoken::DeviceState &state, simtoken::Token &token, bool &) {
    return simtoken::StorePkcs12(state, token, objects);
  });
}

CK_RV FindPriPubKey(CK_SESSION_HANDLE session, CK_ULONG direction, CK_ULONG keyIndex,
                    CK_BYTE_PTR partnerIndex)
{
  if (!partnerIndex) return CKR_ARGUMENTS_BAD;
  if (direction != CK_TRV_FIND_PUBLIC_OF_PRIVATE && direction != CK_TRV_FIND_PRIVATE_OF_PUBLIC)
    return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  *partnerIndex = simtoken::PartnerKeyIndex(*context.token, direction, keyIndex, UserLoggedIn(context));
  return CKR_OK;
}

}  // namespace veldsim
