/*
 * Wraps PKCS#11 object searches and attribute reads so that the module's answers are checked
 * before callers use them. ObjectSearch starts a search in its constructor and ends it in Finish
 * or, failing that, in its destructor, so the find functions can return early at any step. The
 * attribute readers need no search: they work on an object handle and put the reason for a missing
 * value into the CK_RV they are given.
 */
#include "object_search.h"

#include <cstring>

namespace velstor {

// Both entries point at members of this object, so the template has to stay in place while a
// search uses it; a copied attribute list would still point into the original.
TokenClassTemplate::TokenClassTemplate(CK_OBJECT_CLASS objectClass) : class_(objectClass) {
  attributes_.push_back({CKA_TOKEN, &token_, sizeof token_});
  attributes_.push_back({CKA_CLASS, &class_, sizeof class_});
}

void TokenClassTemplate::Add(CK_ATTRIBUTE_TYPE type, void *value, CK_ULONG length) {
  attributes_.push_back({type, value, length});
}

ObjectSearch::ObjectSearch(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session,
                           CK_ATTRIBUTE *match, CK_ULONG count)
    : module_(module), session_(session), init_(module.C_FindObjectsInit(session, match, count)),
      active_(init_ == CKR_OK) {
  // Only CKR_OPERATION_ACTIVE earns a second attempt; any other result is kept for InitResult, and
  // so is the result of that second attempt.
  if (init_ != CKR_OPERATION_ACTIVE) return;
  // A search whose finish failed earlier is still open on the session: end it, start anew.
  module_.C_FindObjectsFinal(session_);
  init_ = module_.C_FindObjectsInit(session, match, count);
  active_ = init_ == CKR_OK;
}

ObjectSearch::~ObjectSearch() { Finish(); }

CK_RV ObjectSearch::Find(CK_OBJECT_HANDLE *handles, CK_ULONG maximum, CK_ULONG &found) {
  found = 0;
  // An ended search and one that never started are told apart: the first gives
  // CKR_OPERATION_NOT_INITIALIZED, the second repeats its init error.
  if (!active_) return init_ == CKR_OK ? CKR_OPERATION_NOT_INITIALIZED : init_;
  const CK_RV rv = module_.C_FindObjects(session_, handles, maximum, &found);
  if (found > maximum) found = maximum;  // never more than was asked for
  return rv;
}

CK_RV ObjectSearch::Finish() {
  if (!active_) return CKR_OK;
  // Cleared before the call, so the destructor does not end the search again, even when the module
  // reports a failure here.
  active_ = false;
  return module_.C_FindObjectsFinal(session_);
}

CK_RV FindAllObjects(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session, CK_ATTRIBUTE *match,
                     CK_ULONG count, CK_ULONG maximum, std::vector<CK_OBJECT_HANDLE> &handles) {
  handles.clear();
  CK_ULONG matches = 0;
  {
    ObjectSearch search(module, session, match, count);
    if (search.InitResult() != CKR_OK) return search.InitResult();
    // Find cuts the count to the maximum: 50 matches with a maximum of 20 give room for 20
    // handles.
    if (const CK_RV rv = search.Find(nullptr, maximum, matches); rv != CKR_OK) return rv;
    if (const CK_RV rv = search.Finish(); rv != CKR_OK) return rv;
  }
  if (matches == 0) return CKR_OK;
  handles.resize(matches);
  ObjectSearch search(module, session, match, count);
  if (search.InitResult() != CKR_OK) return search.InitResult();
  CK_ULONG found = 0;
  if (const CK_RV rv = search.Find(handles.data(), matches, found); rv != CKR_OK) {
    handles.clear();
    return rv;
  }
  // Objects can disappear between the two searches: 3 counted but 2 found leaves 2 handles, with
  // no zero handle at the end.
  handles.resize(found);
  return search.Finish();
}

CK_RV FindOneObject(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session, CK_ATTRIBUTE *match,
                    CK_ULONG count, CK_OBJECT_HANDLE &handle) {
  handle = 0;
  ObjectSearch search(module, session, match, count);
  if (search.InitResult() != CKR_OK) return search.InitResult();
  CK_ULONG found = 0;
  CK_OBJECT_HANDLE first = 0;
  if (const CK_RV rv = search.Find(&first, 1, found); rv != CKR_OK) return rv;
  // No match is still CKR_OK with handle 0, so callers have to test the handle too.
  if (found == 1) handle = first;
  search.Finish();  // a failed finish changes nothing for the caller
  return CKR_OK;
}

std::optional<Bytes> ReadAttribute(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session,
                                   CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                   CK_ULONG limit, CK_RV &rv) {
  CK_ATTRIBUTE attribute{type, nullptr, 0};
  rv = module.C_GetAttributeValue(session, object, &attribute, 1);
  if (rv != CKR_OK) return std::nullopt;
  // Checked before the allocation, so the limit also bounds the memory a reported length can
  // claim.
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > limit) {
    rv = CKR_ATTRIBUTE_VALUE_INVALID;
    return std::nullopt;
  }
  Bytes value(attribute.ulValueLen);
  attribute.pValue = value.empty() ? nullptr : value.data();
  if (value.empty()) return value;
  // The second read overwrites ulValueLen, so the buffer's size is kept here. With 20 bytes asked,
  // an answer of 18 shortens the value and 21 is refused.
  const CK_ULONG asked = attribute.ulValueLen;
  rv = module.C_GetAttributeValue(session, object, &attribute, 1);
  if (rv != CKR_OK) return std::nullopt;
  if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION || attribute.ulValueLen > asked) {
    rv = CKR_ATTRIBUTE_VALUE_INVALID;
    return std::nullopt;
  }
  value.resize(attribute.ulValueLen);
  return value;
}

std::optional<CK_ULONG> ReadUlongAttribute(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session,
                                           CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                           CK_RV &rv) {
  CK_ULONG value = 0;
  CK_ATTRIBUTE attribute{type, &value, sizeof value};
  rv = module.C_GetAttributeValue(session, object, &attribute, 1);
  if (rv != CKR_OK) return std::nullopt;
  if (attribute.ulValueLen != sizeof value) {
    rv = CKR_ATTRIBUTE_VALUE_INVALID;
    return std::nullopt;
  }
  return value;
}

}  // namespace velstor
