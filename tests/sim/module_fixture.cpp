/*
 * Builds a device state under a temporary root, loads the module against it and wraps the calls
 * that the tests share. Setup runs from the root to the devices, then the module, a session and
 * the login; teardown lets go of the module before the root. Helpers that return a handle or a
 * structure check the module's code themselves, while those that return CK_RV leave it to the
 * test. Device changes go through the state store, not through the module.
 */
#include "module_fixture.h"

#include <cstring>
#include <vector>

namespace simtest {

void ModuleTest::SetUp()
{
  TempRootTest::SetUp();
  simtoken::CreateDeviceState(Root(), {"Reader One", "Reader Two", "Reader Three"}, false);
  // Slot ids are read back from the new state, not assumed. The token goes in within the same
  // update, after slot1_ is known.
  ChangeDevices([&](simtoken::DeviceState &s) {
    slot1_ = s.readers[0].slotId;
    slot2_ = s.readers[1].slotId;
    slot3_ = s.readers[2].slotId;
    simtoken::TokenSpec spec;
    spec.serial = "TOKEN-1";
    spec.label = "Velda Test";
    simtoken::InsertNewToken(s, slot1_, spec);
  });
}

void ModuleTest::TearDown()
{
  // Released before the base class tears down the root that the module works on.
  module_.reset();
  TempRootTest::TearDown();
}

// A failed assertion here returns from this function only, so the caller carries on.
void ModuleTest::Load(bool initialize)
{
  // Control looks up an exported function by name and the trailing parentheses call it. The type
  // given must match the export, as the lookup cannot check it.
  module_ = std::make_unique<LoadedModule>();
  // The module stays loaded between the tests of one process: start without old controls.
  Module().Control<void (*)()>("veldsim_clear_faults")();
  Module().Control<void (*)()>("veldsim_clear_delays")();
  Module().Control<void (*)()>("veldsim_journal_clear")();
  Module().Control<void (*)(CK_BBOOL)>("veldsim_journal_enable")(CK_TRUE);
  Module().Control<void (*)()>("veldsim_reset_concurrency_violations")();
  if (initialize) {
    ASSERT_EQ(P11().C_Initialize(nullptr), CKR_OK);
  }
}

void ModuleTest::ChangeDevices(const std::function<void(simtoken::DeviceState &)> &change)
{
  simtoken::StateStore(Root()).Update(change);
}

CK_SESSION_HANDLE ModuleTest::Open(CK_SLOT_ID slot, CK_FLAGS flags)
{
  CK_SESSION_HANDLE session = 0;
  EXPECT_EQ(P11().C_OpenSession(slot, flags, nullptr, nullptr, &session), CKR_OK);
  EXPECT_NE(session, 0u);
  return session;
}

CK_RV ModuleTest::VendorLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string &pin)
{
  // The call takes a pointer to non-const characters, so it gets a local copy of the PIN.
  std::string copy = pin;
  return Vendor().C_TRV_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(copy.data()), copy.size());
}

CK_BBOOL ModuleTest::PinVerified(CK_SESSION_HANDLE session)
{
  // Neither CK_TRUE nor CK_FALSE, so a call that leaves the value unwritten matches no
  // expectation.
  CK_BBOOL verified = 0xEE;
  EXPECT_EQ(Vendor().C_TRV_PINVerificationStatus(session, &verified), CKR_OK);
  return verified;
}

// Makes a token object, which outlives the session. A private one needs the user logged in.
// Returns 0 if the creation fails.
CK_OBJECT_HANDLE ModuleTest::CreateData(CK_SESSION_HANDLE session, const std::string &label, bool isPrivate)
{
  CK_OBJECT_CLASS dataClass = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  CK_BBOOL privateFlag = isPrivate ? CK_TRUE : CK_FALSE;
  std::string text = label;
  CK_ATTRIBUTE attributes[] = {{CKA_CLASS, &dataClass, sizeof dataClass},
                               {CKA_TOKEN, &yes, sizeof yes},
                               {CKA_PRIVATE, &privateFlag, sizeof privateFlag},
                               {CKA_LABEL, text.data(), text.size()}};
  CK_OBJECT_HANDLE object = 0;
  EXPECT_EQ(P11().C_CreateObject(session, attributes, 4, &object), CKR_OK);
  return object;
}

CK_TOKEN_INFO ModuleTest::TokenInfo(CK_SLOT_ID slot)
{
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  EXPECT_EQ(P11().C_GetTokenInfo(slot, &info), CKR_OK);
  return info;
}

CK_RV ModuleTest::LoadCertFile(CK_SESSION_HANDLE session, std::string path, std::string password)
{
  return Vendor().C_TRV_LoadCert(session, reinterpret_cast<CK_CHAR_PTR>(path.data()),
                                 reinterpret_cast<CK_CHAR_PTR>(password.data()), password.size());
}

// The attributes point at the caller's values, which must live until this returns.
std::vector<CK_OBJECT_HANDLE> ModuleTest::Find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> match)
{
  EXPECT_EQ(P11().C_FindObjectsInit(session, match.data(), match.size()), CKR_OK);
  std::vector<CK_OBJECT_HANDLE> handles(16);
  CK_ULONG found = 0;
  EXPECT_EQ(P11().C_FindObjects(session, handles.data(), handles.size(), &found), CKR_OK);
  // Ends the search, as a session can run only one at a time and the next init would be refused.
  EXPECT_EQ(P11().C_FindObjectsFinal(session), CKR_OK);
  handles.resize(found);
  return handles;
}

void LoggedInTest::SetUp()
{
  ModuleTest::SetUp();
  Load();
  session_ = Open(slot1_);
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
}

// PKCS #11 text fields are padded with blanks and have no terminating zero, so the width must be
// given. A field of blanks alone gives an empty string.
std::string Trimmed(const unsigned char *field, std::size_t width)
{
  std::string text(reinterpret_cast<const char *>(field), width);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

CK_RV ModuleTest::InitToken(CK_SLOT_ID slot, const char *label, std::string userPin, std::string soPin)
{
  // Room for 32 characters and a closing zero, so the label may be at most 32 long. Shorter labels
  // are followed by zeros, not blanks.
  std::vector<CK_UTF8CHAR> labelBuffer(33, 0);
  std::memcpy(labelBuffer.data(), label, std::strlen(label));
  // Fields that are not set below stay zero or null.
  TokenInitParams params{};
  params.pLabel = labelBuffer.data();
  params.pUserPin = reinterpret_cast<CK_UTF8CHAR_PTR>(userPin.data());
  params.ulUserPinLen = userPin.size();
  params.ulUserPinErrorLimit = 3;
  params.ulUserPinMaxLen = 8;
  params.ulUserPinMinLen = 4;
  params.pSoPin = reinterpret_cast<CK_UTF8CHAR_PTR>(soPin.data());
  params.ulSoPinLen = soPin.size();
  params.ulSoPinErrorLimit = 5;
  params.ulSoPinMaxLen = 16;
  params.ulSoPinMinLen = 6;
  params.ulMaxRsaKeyPairs = 3;
  params.bEnableClearCard = 0;
  return Vendor().C_TRV_InitToken(0, slot, &params);
}

}  // namespace simtest
