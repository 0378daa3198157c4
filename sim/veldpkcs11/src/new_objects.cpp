/*
 * Creates a batch of objects so that either all come into being or none. Session objects are built
 * and checked in local memory first, then the token objects are created in one state change, and
 * only after that succeeds are the session objects handed to the module. Each result goes to its
 * template's position.
 */
#include "new_objects.h"

#include <algorithm>

namespace veldsim {
namespace {

// The standard's default: without CKA_TOKEN true an object lives in the session.
bool OnToken(const simtoken::AttributeList &list)
{
  // One byte other than CK_FALSE counts as true; an absent attribute or another length does not.
  return std::any_of(list.begin(), list.end(), [](const auto &entry) {
    return entry.first == CKA_TOKEN && entry.second.size() == 1 && entry.second[0] != CK_FALSE;
  });
}

}  // namespace

CK_RV CreateObjects(const SessionContext &context, const std::vector<const simtoken::AttributeList *> &templates,
                    simtoken::Origin origin, std::vector<CK_OBJECT_HANDLE> *handles)
{
  Module &module = Module::Instance();
  const bool loggedIn = context.login == CKU_USER;
  const bool readWrite = (context.session->flags & CKF_RW_SESSION) != 0;
  // Session objects are checked and given their key indices first; token objects keep
  // clear of those indices.
  std::vector<simtoken::TokenObject> sessionObjects(templates.size());
  simtoken::ObjectView inUse = module.VisibleObjects(context);
  simtoken::ObjectView sessionIndices = module.SessionObjects(context);
  bool anyOnToken = false;
  for (std::size_t i = 0; i < templates.size(); ++i) {
    if (OnToken(*templates[i])) {
      if (!readWrite) return CKR_SESSION_READ_ONLY;
      anyOnToken = true;
      continue;
    }
    simtoken::TokenObject &object = sessionObjects[i];
    CK_RV rv = simtoken::BuildObject(*templates[i], origin, &object);
    if (rv == CKR_OK && simtoken::IsPrivateObject(object) && !loggedIn) rv = CKR_USER_NOT_LOGGED_IN;
    if (rv == CKR_OK) rv = simtoken::AssignKeyIndex(inUse, object);
    if (rv != CKR_OK) return rv;
    // Later templates must see this object's key index. The pointer stays good because the vector
    // got its full size up front.
    inUse.push_back(&object);
    sessionIndices.push_back(&object);
  }
  std::vector<CK_OBJECT_HANDLE> created(templates.size(), 0);
  if (anyOnToken) {
    CK_RV rv = module.ChangeToken(context, [&](simtoken::DeviceState &state, simtoken::Token &token, bool &) {
      for (std::size_t i = 0; i < templates.size(); ++i) {
        if (!OnToken(*templates[i])) continue;
        CK_RV result = simtoken::CreateObject(state, token, *templates[i], &created[i], origin, sessionIndices);
        // The login test needs the built object, here the last in the token's list. Failing now
        // also drops objects created earlier in this loop.
        if (result == CKR_OK && simtoken::IsPrivateObject(token.objects.back()) && !loggedIn)
          result = CKR_USER_NOT_LOGGED_IN;
        if (result != CKR_OK) return result;  // nothing is written
      }
      return CKR_OK;
    });
    if (rv != CKR_OK) return rv;
  }
  // Nothing can be refused from here on. AddSessionObject uses the context's session and handle,
  // not its token, which the change may have left dangling.
  for (std::size_t i = 0; i < templates.size(); ++i) {
    if (!OnToken(*templates[i])) created[i] = module.AddSessionObject(context, std::move(sessionObjects[i]));
  }
  *handles = std::move(created);
  return CKR_OK;
}

}  // namespace veldsim
