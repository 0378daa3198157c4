// The provider's objects on the token: a base with what every PKCS#11 object shares. An
// entry point makes one, gives it the module and its session, uses it once and deletes it.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

namespace velstor {

class CryptokiLibrary;

using ByteBuffer = std::vector<unsigned char>;

// Wipes a buffer that held key material and empties it.
void WipeBuffer(ByteBuffer &buffer);

class CryptokiObject {
 public:
  CryptokiObject() = default;
  virtual ~CryptokiObject() = default;
  CryptokiObject(const CryptokiObject &) = delete;
  CryptokiObject &operator=(const CryptokiObject &) = delete;

  // Destroys the object on the token; CKR_ARGUMENTS_BAD without a session, a handle or the
  // module.
  CK_RV Destroy();
  CK_OBJECT_CLASS GetClass() const { return class_; }
  const std::string &GetLabel() const { return label_; }
  bool IsModifiable() const { return modifiable_ == CK_TRUE; }
  bool IsPrivate() const { return private_ == CK_TRUE; }
  bool IsToken() const { return token_ == CK_TRUE; }
  bool IsExtractable() const { return extractable_ == CK_TRUE; }
  bool IsSensitive() const { return sensitive_ == CK_TRUE; }
  CK_OBJECT_HANDLE GetHandle() const { return handle_; }
  CK_SESSION_HANDLE GetSession() const { return session_; }
  const CryptokiLibrary *GetCryptoki() const { return cryptoki_; }

  void SetCryptoki(const CryptokiLibrary *cryptoki) { cryptoki_ = cryptoki; }
  void SetSession(CK_SESSION_HANDLE session) { session_ = session; }
  void SetHandle(CK_OBJECT_HANDLE handle) { handle_ = handle; }

 protected:
  // The module's function list (every call under the module lock); the module must be set.
  CK_FUNCTION_LIST &Functions() const;

  std::string label_;
  CK_BBOOL modifiable_ = CK_FALSE;
  CK_BBOOL private_ = CK_FALSE;
  CK_BBOOL token_ = CK_FALSE;
  CK_BBOOL extractable_ = CK_FALSE;
  CK_BBOOL sensitive_ = CK_FALSE;
  CK_OBJECT_CLASS class_ = 0;
  CK_OBJECT_HANDLE handle_ = 0;
  CK_SESSION_HANDLE session_ = 0;
  const CryptokiLibrary *cryptoki_ = nullptr;
};

}  // namespace velstor
