// Putting new objects in place: on the token (CKA_TOKEN true, in the state file) or as
// session objects of this process, by each template's CKA_TOKEN.
#pragma once

#include "module.h"

#include "simtoken/objects.h"

#include <vector>

namespace veldsim {

// Creates one object per template, all or none. CKR_SESSION_READ_ONLY for a token object in
// a read-only session, CKR_USER_NOT_LOGGED_IN for a private object without the user's
// login, else the codes of simtoken::BuildObject and simtoken::CreateObject. The handles
// come in the templates' order. context.token is not to be used afterwards (the state may
// have changed).
CK_RV CreateObjects(const SessionContext &context, const std::vector<const simtoken::AttributeList *> &templates,
                    simtoken::Origin origin, std::vector<CK_OBJECT_HANDLE> *handles);

}  // namespace veldsim
