// Token objects for the key tests: RSA key objects and certificates written into the device
// state, a login made through a module session of the test's own (the login is per process,
// so the provider's sessions see the private objects), and helpers that walk the provider's
// key list as an application does.
#pragma once

#include "provider_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace ksptest {

using IdBytes = std::vector<unsigned char>;

// Subject entries of a test certificate, as (short name, value): {"CN", "TEST"}.
using SubjectEntries = std::vector<std::pair<std::string, std::string>>;

// A self-signed DER certificate over a fresh 1024-bit key.
std::string MakeCertificate(const SubjectEntries &subject, const std::string &email = "");

class KeyTest : public ProviderTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A public or private RSA key object (1024 bits; both of one ID share one key) on the
  // token in `slot`; its handle.
  CK_OBJECT_HANDLE PutKeyObject(CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass, const IdBytes &id,
                                const std::string &label = "");
  void PutKeyPair(CK_SLOT_ID slot, const IdBytes &id, const std::string &label = "");
  CK_OBJECT_HANDLE PutCertificate(CK_SLOT_ID slot, const IdBytes &id, const std::string &der);
  // Attributes of the stored objects of one class on the token.
  std::vector<std::vector<std::pair<unsigned long, std::vector<unsigned char>>>> StoredObjects(
      CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass) const;

  // The User logs in with the factory PIN through a session of the test's own.
  void LogIn(CK_SLOT_ID slot);
  // The module's functions for the test's own calls; the first use calls
  // C_Initialize(NULL), as a component that promises one thread does.
  CK_FUNCTION_LIST &Module();

  // Opens the provider (one token: no dialog); fails the test otherwise.
  NCRYPT_PROV_HANDLE OpenProviderOk();
  // Every name a new enumeration lists, in order.
  std::vector<std::u16string> EnumerateNames(NCRYPT_PROV_HANDLE provider);
  SECURITY_STATUS OpenKeyNamed(NCRYPT_PROV_HANDLE provider, const std::u16string &name,
                               NCRYPT_KEY_HANDLE &key, DWORD legacyKeySpec = 0);

 private:
  CK_FUNCTION_LIST *module_ = nullptr;
  CK_SESSION_HANDLE session_ = 0;
  std::vector<std::pair<IdBytes, std::pair<std::vector<std::pair<unsigned long, std::vector<unsigned char>>>,
                                           std::vector<std::pair<unsigned long, std::vector<unsigned char>>>>>>
      keys_;  // the generated material of each ID
};

}  // namespace ksptest
