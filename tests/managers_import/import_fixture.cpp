/*
 * Gives each import test a simulated reader with a fresh token and a session in which the user is
 * logged in. The device state is written to the test's root before the library is loaded and
 * initialized, since the session is opened on the slot taken from that state. The helpers that
 * look at objects read the state store directly, so they show what was stored independently of the
 * library's session.
 */
#include "import_fixture.h"

#include <simtoken/devices.h>
#include <simtoken/state_store.h>

#include <cstring>
#include <stdexcept>

namespace importtest {

void TokenImportTest::SetUp()
{
  simtoken::CreateDeviceState(m_root.Path(), {"Reader A"}, false);
  simtoken::StateStore(m_root.Path()).Update([&](simtoken::DeviceState &state) {
    m_slot = state.readers.at(0).slotId;
    simtoken::InsertNewToken(state, m_slot, simtoken::TokenSpec());
  });
  m_cryptoki = std::make_unique<VELDACryptoki>();
  ASSERT_TRUE(m_cryptoki->IsLoaded()) << "libveldpkcs11.so not found by bare name";
  ASSERT_EQ(m_cryptoki->CheckFunctionList(), CKR_OK);
  ASSERT_EQ(m_cryptoki->Initialize(), CKR_OK);
  ASSERT_EQ(m_cryptoki->OpenSession(m_slot, &m_session), CKR_OK);
  ASSERT_EQ(m_cryptoki->LogIn(CKU_USER, m_session, simtoken::kFactoryPin), CKR_OK);
}

void TokenImportTest::TearDown()
{
  // This also runs when SetUp stopped at a failed assertion, so the library may be absent or not
  // loaded.
  if (m_cryptoki && m_cryptoki->IsLoaded()) m_cryptoki->Finalize();
}

std::vector<simtoken::TokenObject> TokenImportTest::Objects()
{
  simtoken::StateStore store(m_root.Path());
  const simtoken::DeviceState &state = store.Read();
  const simtoken::Reader *reader = simtoken::FindReader(state, m_slot);
  // Throws instead of returning an empty list, which a test would take for a token without
  // objects.
  if (!reader || !reader->token) throw std::runtime_error("the token is gone");
  return reader->token->objects;
}

std::vector<simtoken::TokenObject> TokenImportTest::ObjectsOfClass(CK_OBJECT_CLASS objectClass)
{
  std::vector<simtoken::TokenObject> found;
  for (const auto &object : Objects()) {
    if (UlongAttribute(object, CKA_CLASS) == objectClass) found.push_back(object);
  }
  return found;
}

void TokenImportTest::LimitPublicMemory(unsigned long bytes)
{
  simtoken::StateStore(m_root.Path()).Update([&](simtoken::DeviceState &state) {
    simtoken::FindReader(state, m_slot)->token->totalPublicMemory = bytes;
  });
}

std::string TokenImportTest::File(const std::string &name, const Bytes &bytes)
{
  const std::string path = m_root.Path() + "/" + name;
  WriteFile(path, bytes);
  return path;
}

Bytes TokenImportTest::Attribute(const simtoken::TokenObject &object, CK_ATTRIBUTE_TYPE type)
{
  auto it = object.attributes.find(type);
  // An absent attribute and an empty one both give no bytes.
  return it == object.attributes.end() ? Bytes() : Bytes(it->second.begin(), it->second.end());
}

CK_ULONG TokenImportTest::UlongAttribute(const simtoken::TokenObject &object, CK_ATTRIBUTE_TYPE type)
{
  const Bytes bytes = Attribute(object, type);
  // A missing attribute, or one of another size, gives the value with all bits set. Zero would be
  // ambiguous, because it is the valid class CKO_DATA.
  CK_ULONG value = ~CK_ULONG(0);
  if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

}  // namespace importtest
