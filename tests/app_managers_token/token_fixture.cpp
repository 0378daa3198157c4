/*
 * Sets up a simulated token for each test and gives the test two ways to reach it. Objects are
 * created through the wrapper and its logged-in session, while Objects and the helpers built on it
 * read the stored device state directly, so a test can check the token without relying on the
 * calls under test. m_slot, found while the state is built, ties both ways to the same reader. The
 * state must exist before the session is opened on that slot.
 */
#include "token_fixture.h"

#include "platform/file_names.h"

#include <simtoken/devices.h>
#include <veldpkcs11/veldsim_control.h>

#include <dlfcn.h>
#include <simtoken/state_store.h>

#include <cstring>
#include <stdexcept>

namespace importtest {

void TokenTest::SetUp()
{
  simtoken::CreateDeviceState(m_root.Path(), {"Reader A"}, false);
  // The slot ID comes from the stored reader, and the session below is opened on it.
  simtoken::StateStore(m_root.Path()).Update([&](simtoken::DeviceState &state) {
    m_slot = state.readers.at(0).slotId;
    simtoken::InsertNewToken(state, m_slot, simtoken::TokenSpec());
  });
  m_cryptoki = std::make_unique<VELDACryptoki>();
  // A failed ASSERT here makes gtest skip the test body but still run TearDown.
  ASSERT_TRUE(m_cryptoki->IsLoaded()) << "libveldpkcs11.so not found by bare name";
  ASSERT_EQ(m_cryptoki->CheckFunctionList(), CKR_OK);
  ASSERT_EQ(m_cryptoki->Initialize(), CKR_OK);
  ASSERT_EQ(m_cryptoki->OpenSession(m_slot, &m_session), CKR_OK);
  ASSERT_EQ(m_cryptoki->LogIn(CKU_USER, m_session, simtoken::kFactoryPin), CKR_OK);
}

void TokenTest::TearDown()
{
  // SetUp may have stopped before the wrapper was made or its library loaded, so both are checked.
  // m_root is destroyed only after this.
  if (m_cryptoki && m_cryptoki->IsLoaded()) m_cryptoki->Finalize();
}

// Reads the state afresh on each call and returns copies, so a result taken earlier does not
// follow later changes.
std::vector<simtoken::TokenObject> TokenTest::Objects()
{
  simtoken::StateStore store(m_root.Path());
  const simtoken::DeviceState &state = store.Read();
  const simtoken::Reader *reader = simtoken::FindReader(state, m_slot);
  if (!reader || !reader->token) throw std::runtime_error("the token is gone");
  return reader->token->objects;
}

std::vector<simtoken::TokenObject> TokenTest::ObjectsOfClass(CK_OBJECT_CLASS objectClass)
{
  std::vector<simtoken::TokenObject> found;
  for (const auto &object : Objects()) {
    // An object without a class yields all ones from UlongAttribute and so does not match a
    // regular class.
    if (UlongAttribute(object, CKA_CLASS) == objectClass) found.push_back(object);
  }
  return found;
}

// Needs the token to be in its reader, as SetUp leaves it.
void TokenTest::LimitPublicMemory(unsigned long bytes)
{
  simtoken::StateStore(m_root.Path()).Update([&](simtoken::DeviceState &state) {
    simtoken::FindReader(state, m_slot)->token->totalPublicMemory = bytes;
  });
}

void TokenTest::InjectFault(const char *function, CK_ULONG count, CK_RV rv)
{
  // The instance the wrapper loaded: the same file, already in the process.
  void *module = dlopen(platform::NativeFileName("veldpkcs11.dll").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD yields a handle only if the library is already loaded. A null here means the
  // wrapper's module was not found under this name; loading it anew would hide that.
  ASSERT_NE(module, nullptr);
  auto inject = reinterpret_cast<decltype(&veldsim_inject_fault)>(dlsym(module, "veldsim_inject_fault"));
  ASSERT_NE(inject, nullptr);
  EXPECT_EQ(inject(function, count, rv), CKR_OK);
  // Gives back only the reference dlopen added; the wrapper's own keeps the module loaded.
  dlclose(module);
}

CK_OBJECT_HANDLE TokenTest::Create(std::vector<CK_ATTRIBUTE> attributes)
{
  // Stays CK_INVALID_HANDLE if the call fails without setting it; the EXPECT records the failure
  // and the test goes on.
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  EXPECT_EQ(m_cryptoki->CreateCryptoObject(m_session, attributes.data(),
                                           static_cast<CK_ULONG>(attributes.size()), &handle),
            CKR_OK);
  return handle;
}

CK_OBJECT_HANDLE TokenTest::CreateData(const std::string &label, bool isPrivate, const Bytes &value,
                                       const std::string &application, const Bytes &objectId)
{
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL priv = isPrivate ? CK_TRUE : CK_FALSE;
  // The attributes hold pointers to these locals and to the caller's buffers, so they are good
  // only until this function returns; Create is called before that.
  std::vector<CK_ATTRIBUTE> attributes = {
      {CKA_CLASS, &dataClass, sizeof dataClass},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_PRIVATE, &priv, sizeof priv},
  };
  auto add = [&](CK_ATTRIBUTE_TYPE type, const void *bytes, std::size_t size) {
    // Empty values are left out rather than stored with length zero. CreateData("Cut", false) thus
    // sends four attributes: class, token, private and label.
    if (size) attributes.push_back({type, const_cast<void *>(bytes), static_cast<CK_ULONG>(size)});
  };
  add(CKA_LABEL, label.data(), label.size());
  add(CKA_APPLICATION, application.data(), application.size());
  add(CKA_OBJECT_ID, objectId.data(), objectId.size());
  add(CKA_VALUE, value.data(), value.size());
  return Create(attributes);
}

CK_OBJECT_HANDLE TokenTest::CreatePublicKey(const Bytes &id, const Bytes &modulus)
{
  CK_OBJECT_CLASS keyClass = CKO_PUBLIC_KEY;
  CK_BBOOL yes = CK_TRUE;
  Bytes exponent{0x01, 0x00, 0x01, 0x00};
  std::vector<CK_ATTRIBUTE> attributes = {
      {CKA_CLASS, &keyClass, sizeof keyClass},
      {CKA_TOKEN, &yes, sizeof yes},
      {CKA_MODULUS, const_cast<unsigned char *>(modulus.data()), static_cast<CK_ULONG>(modulus.size())},
      {CKA_PUBLIC_EXPONENT, exponent.data(), static_cast<CK_ULONG>(exponent.size())},
  };
  // An empty id makes a key without CKA_ID.
  if (!id.empty()) attributes.push_back({CKA_ID, const_cast<unsigned char *>(id.data()),
                                         static_cast<CK_ULONG>(id.size())});
  return Create(attributes);
}

// Looks in the stored state, so it tells whether the object is really gone from the token,
// whatever the session reports.
bool TokenTest::OnToken(CK_OBJECT_HANDLE handle)
{
  for (const auto &object : Objects()) {
    if (object.handle == handle) return true;
  }
  return false;
}

std::string TokenTest::File(const std::string &name, const Bytes &bytes)
{
  const std::string path = m_root.Path() + "/" + name;
  WriteFile(path, bytes);
  return path;
}

Bytes TokenTest::Attribute(const simtoken::TokenObject &object, CK_ATTRIBUTE_TYPE type)
{
  auto it = object.attributes.find(type);
  // A missing attribute and an empty one both give an empty result.
  return it == object.attributes.end() ? Bytes() : Bytes(it->second.begin(), it->second.end());
}

CK_ULONG TokenTest::UlongAttribute(const simtoken::TokenObject &object, CK_ATTRIBUTE_TYPE type)
{
  const Bytes bytes = Attribute(object, type);
  // All ones stands for "no usable value": it is returned when the attribute is missing or its
  // size differs from CK_ULONG, such as a one-byte CK_BBOOL. The size check also keeps memcpy
  // within the bytes.
  CK_ULONG value = ~CK_ULONG(0);
  if (bytes.size() == sizeof value) std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

}  // namespace importtest
