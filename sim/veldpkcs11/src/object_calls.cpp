/*
 * Carries out the object calls: create, destroy, read and set attributes, search, import a PKCS#12
 * file and pair keys. Each call resolves its session to a fresh context, checks visibility and
 * access, then works on session objects directly or on token objects through Module::ChangeToken.
 * A search is kept in the session's operation from FindObjectsInit to FindObjectsFinal, with
 * FindObjects moving through it. Pointers found through a context are not carried into a state
 * change; the object is looked up again there by its handle.
 */
#include "calls.h"
#include "module.h"
#include "new_objects.h"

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
    // A null value with length 0 is allowed and becomes an empty attribute; a null value with a
    // length is refused before any byte is read.
    if (!a.pValue && a.ulValueLen) return CKR_ATTRIBUTE_VALUE_INVALID;
    const auto *bytes = static_cast<const std::uint8_t *>(a.pValue);
    out->emplace_back(a.type, simtoken::Bytes(bytes, bytes + (bytes ? a.ulValueLen : 0)));
  }
  return CKR_OK;
}

bool UserLoggedIn(const SessionContext &context) { return context.login == CKU_USER; }

bool IsSessionObject(CK_OBJECT_HANDLE handle) { return handle >= kFirstSessionObjectHandle; }

// The object as the session may see it: private objects only after the user's login.
const simtoken::TokenObject *VisibleObject(const SessionContext &context, CK_OBJECT_HANDLE handle)
{
  const simtoken::TokenObject *object = Module::Instance().FindObject(context, handle);
  // A hidden private object gives the same null as an unknown handle, so callers answer both alike
  // and do not reveal that the object exists.
  if (!object || (simtoken::IsPrivateObject(*object) && !UserLoggedIn(context))) return nullptr;
  return object;
}

CK_RV WritableSession(CK_SESSION_HANDLE session, SessionContext *context)
{
  CK_RV rv = Module::Instance().Resolve(session, context);
  if (rv != CKR_OK) return rv;
  return (context->session->flags & CKF_RW_SESSION) ? CKR_OK : CKR_SESSION_READ_ONLY;
}

// A change of an object the session sees: session objects in any session, token objects
// in a read/write session only. CKR_OK leaves the object to change in *found.
CK_RV ChangeableObject(const SessionContext &context, CK_OBJECT_HANDLE handle, const simtoken::TokenObject **found)
{
  *found = VisibleObject(context, handle);
  // Visibility comes first: in a read-only session a hidden token object gives
  // CKR_OBJECT_HANDLE_INVALID, a visible one CKR_SESSION_READ_ONLY.
  if (!*found) return CKR_OBJECT_HANDLE_INVALID;
  if (!IsSessionObject(handle) && !(context.session->flags & CKF_RW_SESSION)) return CKR_SESSION_READ_ONLY;
  return CKR_OK;
}

// One entry of C_GetAttributeValue; its code, or CKR_OK.
CK_RV ReadAttribute(const simtoken::TokenObject &object, CK_ATTRIBUTE &entry)
{
  CK_RV rv = simtoken::CheckAttributeRead(object, entry.type);
  if (rv != CKR_OK) {
    entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return rv;
  }
  // The check above has to come first, as at throws for an attribute the object does not hold.
  const simtoken::Bytes &value = object.attributes.at(entry.type);
  // A null buffer asks for the size: the length is filled in and nothing is copied.
  if (!entry.pValue) {
    entry.ulValueLen = value.size();
    return CKR_OK;
  }
  // No partial value is given: for 256 bytes and a buffer of 128, the buffer stays untouched and
  // the length becomes CK_UNAVAILABLE_INFORMATION.
  if (entry.ulValueLen < value.size()) {
    entry.ulValueLen = CK_UNAVAILABLE_INFORMATION;
    return CKR_BUFFER_TOO_SMALL;
  }
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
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
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  simtoken::AttributeList list;
  rv = ReadTemplate(attributes, count, &list);
  if (rv != CKR_OK) return rv;
  std::vector<CK_OBJECT_HANDLE> created;
  // A batch of one, so on success there is exactly one handle to take. On failure *object is left
  // as it was.
  rv = CreateObjects(context, {&list}, simtoken::Origin::Created, &created);
  if (rv == CKR_OK) *object = created.front();
  return rv;
}

CK_RV DestroyObject(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object)
{
  Module &module = Module::Instance();
  SessionContext context;
  CK_RV rv = module.Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  const simtoken::TokenObject *found = nullptr;
  rv = ChangeableObject(context, object, &found);
  if (rv != CKR_OK) return rv;
  // Session objects live in this process alone, so no state change is made and a read-only session
  // is enough.
  if (IsSessionObject(object)) return module.DestroySessionObject(*context.session, object) ? CKR_OK
                                                                                          : CKR_OBJECT_HANDLE_INVALID;
  // Passes the handle instead of found, which points into the cached state and not into the state
  // being changed.
  return module.ChangeToken(context, [&](simtoken::DeviceState &, simtoken::Token &token, bool &) {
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
    // Results OK, CKR_BUFFER_TOO_SMALL, CKR_KEY_UNEXTRACTABLE give the last of these. Once that
    // code is set, a later failure of another kind does not replace it.
    if (result == CKR_OK || entryRv == CKR_KEY_UNEXTRACTABLE) result = entryRv;
  }
  return result;
}

CK_RV SetAttributeValue(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                        CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  Module &module = Module::Instance();
  SessionContext context;
  CK_RV rv = module.Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  const simtoken::TokenObject *found = nullptr;
  rv = ChangeableObject(context, object, &found);
  simtoken::AttributeList list;
  if (rv == CKR_OK) rv = ReadTemplate(attributes, count, &list);
  // Catches both a refused object and a bad template, so the branches below work with a complete
  // list.
  if (rv != CKR_OK) return rv;
  // ChangeableObject has just found this handle for the same session, so the lookup result can be
  // dereferenced.
  if (IsSessionObject(object))  // held in this process: no token memory is used
    return simtoken::SetAttributes(*module.FindSessionObject(*context.session, object), list);
  return module.ChangeToken(context, [&](simtoken::DeviceState &, simtoken::Token &token, bool &) {
    return simtoken::SetTokenObjectAttributes(token, object, list);
  });
}

CK_RV FindObjectsInit(CK_SESSION_HANDLE session, CK_ATTRIBUTE_PTR attributes, CK_ULONG count)
{
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  // A session holds one operation, so a running search or a started signature has to end before a
  // new search.
  if (!std::holds_alternative<std::monostate>(context.session->operation)) return CKR_OPERATION_ACTIVE;
  simtoken::AttributeList list;
  rv = ReadTemplate(attributes, count, &list);
  if (rv != CKR_OK) return rv;
  FindOperation search;
  // The matches are fixed here as handles. Objects created later do not join the search, and one
  // destroyed meanwhile still has its handle returned.
  search.matches = simtoken::MatchObjects(Module::Instance().VisibleObjects(context), list, UserLoggedIn(context));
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
  // With 5 matches, 3 already given and a maximum of 10, the count is 2. The next call gets 0 with
  // CKR_OK, which tells the caller the search is exhausted.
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
  // A crypto operation in the session is not a search: it gives the error and stays active.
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
  // Session and login are checked before the file is opened or the password copied.
  if (!UserLoggedIn(context)) return CKR_USER_NOT_LOGGED_IN;
  std::string secret;
  if (password) secret.assign(reinterpret_cast<const char *>(password), passwordLength);
  simtoken::Pkcs12Objects objects;
  rv = simtoken::ReadPkcs12(reinterpret_cast<const char *>(path), secret, &objects);
  // Wiped before the result is looked at, so a failed read also clears this copy of the password.
  simtoken::Wipe(secret);
  if (rv != CKR_OK) return rv;
  // These pointers lead into the module's own map and not into the state, so they stay valid
  // during the change.
  const simtoken::ObjectView sessionObjects = Module::Instance().SessionObjects(context);  // their key indices
  return Module::Instance().ChangeToken(context, [&](simtoken::DeviceState &state, simtoken::Token &token, bool &) {
    return simtoken::StorePkcs12(state, token, objects, sessionObjects);
  });
}

CK_RV FindPriPubKey(CK_SESSION_HANDLE session, CK_ULONG direction, CK_ULONG keyIndex,
                    CK_BYTE_PTR partnerIndex)
{
  if (!partnerIndex) return CKR_ARGUMENTS_BAD;
  // The direction is checked before the session is resolved, so a wrong value gives
  // CKR_ARGUMENTS_BAD even with an invalid handle.
  if (direction != CK_TRV_FIND_PUBLIC_OF_PRIVATE && direction != CK_TRV_FIND_PRIVATE_OF_PUBLIC)
    return CKR_ARGUMENTS_BAD;
  SessionContext context;
  CK_RV rv = Module::Instance().Resolve(session, &context);
  if (rv != CKR_OK) return rv;
  *partnerIndex = simtoken::PartnerKeyIndex(Module::Instance().VisibleObjects(context), direction, keyIndex,
                                            UserLoggedIn(context));
  return CKR_OK;
}

}  // namespace veldsim
