// A system root with one reader holding a token, the module loaded by the wrapper as the
// program loads it, and the user logged in on a read/write session.
#pragma once

#include "access_system_root.h"
#include "test_certificates.h"

#include "token/veld_cryptoki.h"

#include <simtoken/model.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace importtest {

class TokenTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // The token's objects as the device state holds them, in creation order.
  std::vector<simtoken::TokenObject> Objects();
  std::vector<simtoken::TokenObject> ObjectsOfClass(CK_OBJECT_CLASS objectClass);
  void LimitPublicMemory(unsigned long bytes);
  // The next count calls of function in the module the wrapper loaded return rv.
  void InjectFault(const char *function, CK_ULONG count, CK_RV rv);
  // An object on the token made from these attributes; its handle.
  CK_OBJECT_HANDLE Create(std::vector<CK_ATTRIBUTE> attributes);
  CK_OBJECT_HANDLE CreateData(const std::string &label, bool isPrivate, const Bytes &value = {},
                              const std::string &application = {}, const Bytes &objectId = {});
  CK_OBJECT_HANDLE CreatePublicKey(const Bytes &id, const Bytes &modulus);
  bool OnToken(CK_OBJECT_HANDLE handle);
  // A file in the system root with these bytes; its full path.
  std::string File(const std::string &name, const Bytes &bytes);

  static Bytes Attribute(const simtoken::TokenObject &object, CK_ATTRIBUTE_TYPE type);
  static CK_ULONG UlongAttribute(const simtoken::TokenObject &object, CK_ATTRIBUTE_TYPE type);

  ScopedSystemRoot m_root;
  std::unique_ptr<VELDACryptoki> m_cryptoki;
  CK_SLOT_ID m_slot = 0;
  CK_SESSION_HANDLE m_session = 0;
};

}  // namespace importtest
