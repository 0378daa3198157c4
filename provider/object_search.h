// Object searches and attribute reads on a session, with the checks the token's answers
// need: a search that was started is always finished, lengths are checked before use.
#pragma once

#include <p11-kit/pkcs11.h>

#include <optional>
#include <vector>

namespace velstor {

using Bytes = std::vector<unsigned char>;

// CKA_TOKEN = TRUE (one byte) and CKA_CLASS = `objectClass` (a CK_ULONG), in this order.
class TokenClassTemplate {
 public:
  explicit TokenClassTemplate(CK_OBJECT_CLASS objectClass);
  TokenClassTemplate(const TokenClassTemplate &) = delete;
  TokenClassTemplate &operator=(const TokenClassTemplate &) = delete;
  // Appends one more attribute (its value must outlive the template).
  void Add(CK_ATTRIBUTE_TYPE type, void *value, CK_ULONG length);
  CK_ATTRIBUTE *Data() { return attributes_.data(); }
  CK_ULONG Count() const { return static_cast<CK_ULONG>(attributes_.size()); }

 private:
  CK_BBOOL token_ = CK_TRUE;
  CK_OBJECT_CLASS class_;
  std::vector<CK_ATTRIBUTE> attributes_;
};

// One search: C_FindObjectsInit when made, C_FindObjectsFinal when it ends, whatever
// happened in between.
class ObjectSearch {
 public:
  ObjectSearch(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session, CK_ATTRIBUTE *match,
               CK_ULONG count);
  ~ObjectSearch();
  ObjectSearch(const ObjectSearch &) = delete;
  ObjectSearch &operator=(const ObjectSearch &) = delete;

  CK_RV InitResult() const { return init_; }
  // C_FindObjects; `handles` may be null to ask for the number of matches.
  CK_RV Find(CK_OBJECT_HANDLE *handles, CK_ULONG maximum, CK_ULONG &found);
  // Ends the search now; its result.
  CK_RV Finish();

 private:
  CK_FUNCTION_LIST &module_;
  CK_SESSION_HANDLE session_;
  CK_RV init_;
  bool active_;
};

// The handles of every object that matches, at most `maximum`: the number of matches
// first (no handle array), then the handles, each in a search of its own.
CK_RV FindAllObjects(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session, CK_ATTRIBUTE *match,
                     CK_ULONG count, CK_ULONG maximum, std::vector<CK_OBJECT_HANDLE> &handles);
// At most one matching object: its handle, or 0.
CK_RV FindOneObject(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session, CK_ATTRIBUTE *match,
                    CK_ULONG count, CK_OBJECT_HANDLE &handle);

// One attribute's value, its length asked first. Nothing (with the module's CK_RV in `rv`)
// when a call fails, the token answers CK_UNAVAILABLE_INFORMATION, or the length exceeds
// `limit`.
std::optional<Bytes> ReadAttribute(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session,
                                   CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                   CK_ULONG limit, CK_RV &rv);
// A CK_ULONG attribute: exactly sizeof(CK_ULONG) bytes.
std::optional<CK_ULONG> ReadUlongAttribute(CK_FUNCTION_LIST &module, CK_SESSION_HANDLE session,
                                           CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type,
                                           CK_RV &rv);

}  // namespace velstor
