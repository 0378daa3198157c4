// Objects with CKA_TOKEN false: in the memory of the process that made them, seen by its
// sessions of that token only, gone with the session that made them, never in the state file.
#include "module_fixture.h"
#include "object_templates.h"
#include "pkcs11_tool.h"
#include "pkcs12_file.h"

#include <fstream>
#include <functional>
#include <set>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using simtest::kPin;

// Writes two lowercase digits per byte, high half first, so "note" becomes "6e6f7465". The loop
// variable is unsigned because a negative char would give a negative index into the digit string.
std::string HexOf(const std::string &text)
{
  std::ostringstream hex;
  for (unsigned char c : text) hex << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  return hex.str();
}

class SessionObjectsTest : public simtest::ModuleTest {
 protected:
  void SetUp() override
  {
    ModuleTest::SetUp();
    Load();
  }

  // The handle starts at 0, so a refused creation that writes none returns 0; callers that need
  // the object assert that it is not 0. The return code is checked with EXPECT, so a wrong one
  // fails the test but does not stop it.
  CK_OBJECT_HANDLE Make(CK_SESSION_HANDLE session, simtest::Template t, CK_RV expected = CKR_OK)
  {
    CK_OBJECT_HANDLE handle = 0;
    EXPECT_EQ(P11().C_CreateObject(session, t.Data(), t.Count(), &handle), expected);
    return handle;
  }

  // The label comes by value because the attribute needs a writable pointer. It points into this
  // parameter, which lives until Find has returned, and the length leaves out the terminating
  // null.
  std::vector<CK_OBJECT_HANDLE> FindByLabel(CK_SESSION_HANDLE session, std::string label)
  {
    return Find(session, {{CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())}});
  }

  // The state file as text, and the objects it holds on the token.
  std::string StateText()
  {
    std::ifstream in(root_->StateFile());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Reads the stored state again on each call, so it counts what the module has written, not what
  // it holds in memory. Slot 1 must hold a token, as the pointers are followed unchecked. The
  // count is taken in the same statement because the state read is a temporary.
  std::size_t TokenObjectCount()
  {
    return simtoken::FindReader(simtoken::StateStore(Root()).Read(), slot1_)->token->objects.size();
  }
};

TEST_F(SessionObjectsTest, SeenByAnotherSessionButNeverInTheStateFile)
{
  // Taken before the object exists, to be compared once it has been made and renamed.
  const CK_ULONG freeBefore = TokenInfo(slot1_).ulFreePublicMemory;
  CK_SESSION_HANDLE readOnly = Open(slot1_, CKF_SERIAL_SESSION);
  CK_SESSION_HANDLE other = Open(slot1_);
  // A read-only session may make this object because CKA_TOKEN is false; with true the answer
  // would be CKR_SESSION_READ_ONLY, as a later test shows.
  CK_OBJECT_HANDLE object = Make(readOnly, simtest::DataObject("session note", false));
  ASSERT_NE(object, 0u);

  // Comparing whole vectors demands exactly one match and the same handle value in both sessions.
  EXPECT_EQ(FindByLabel(other, "session note"), std::vector<CK_OBJECT_HANDLE>{object});
  EXPECT_EQ(simtest::ReadAttribute(P11(), other, object, CKA_TOKEN).value, simtest::BoolValue(false));
  EXPECT_EQ(simtest::ReadAttribute(P11(), other, object, CKA_VALUE).value, (simtest::ByteString{1, 2, 3}));
  // A read-only session changes and destroys session objects; they take no token memory.
  std::string label = "renamed note";
  CK_ATTRIBUTE rename = {CKA_LABEL, label.data(), static_cast<CK_ULONG>(label.size())};
  EXPECT_EQ(P11().C_SetAttributeValue(readOnly, object, &rename, 1), CKR_OK);
  EXPECT_EQ(FindByLabel(other, "renamed note"), std::vector<CK_OBJECT_HANDLE>{object});
  EXPECT_EQ(TokenInfo(slot1_).ulFreePublicMemory, freeBefore);
  EXPECT_EQ(TokenObjectCount(), 0u);
  // Both labels the object has had, "session note" and "renamed note", end in "note", so one
  // search covers the time before and after the renaming.
  EXPECT_EQ(StateText().find(HexOf("note")), std::string::npos);

  EXPECT_EQ(P11().C_DestroyObject(readOnly, object), CKR_OK);
  EXPECT_TRUE(FindByLabel(other, "renamed note").empty());
}

TEST_F(SessionObjectsTest, AnotherProcessDoesNotSeeThem)
{
  if (!simtest::Pkcs11ToolInstalled()) GTEST_SKIP() << "pkcs11-tool is not installed";
  CK_SESSION_HANDLE session = Open(slot1_);
  ASSERT_NE(Make(session, simtest::DataObject("kept in this process", false)), 0u);
  // The token object is the control: finding it in the listing proves that the tool reached this
  // token, and only then does the absence of the other label mean anything.
  ASSERT_NE(Make(session, simtest::DataObject("kept on the token", true)), 0u);

  simtest::ToolResult listing = simtest::RunPkcs11Tool("--token-label 'Velda Test' --list-objects --type data");
  EXPECT_EQ(listing.exitCode, 0) << listing.output;
  EXPECT_NE(listing.output.find("kept on the token"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("kept in this process"), std::string::npos) << listing.output;
  EXPECT_EQ(FindByLabel(session, "kept in this process").size(), 1u);  // still here
}

// What ends a session object, and what does not.
class SessionObjectEndTest;
// One row of the parameter table. run gets the fixture as an argument because the lambdas are not
// members, and the forward declaration above is enough for a reference to it.
struct Ending {
  const char *name;
  bool objectSurvives;
  std::function<void(SessionObjectEndTest &, CK_SESSION_HANDLE maker, CK_SESSION_HANDLE other)> run;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const Ending &ending, std::ostream *out) { *out << ending.name; }

// The actions are public because the lambdas in kEndings call them from outside the class. An
// ASSERT that fails inside one of them leaves only that helper; the test body runs on.
class SessionObjectEndTest : public SessionObjectsTest, public ::testing::WithParamInterface<Ending> {
 public:
  void Close(CK_SESSION_HANDLE session) { ASSERT_EQ(P11().C_CloseSession(session), CKR_OK); }
  void CloseAll() { ASSERT_EQ(P11().C_CloseAllSessions(slot1_), CKR_OK); }
  void Restart()
  {
    ASSERT_EQ(P11().C_Finalize(nullptr), CKR_OK);
    ASSERT_EQ(P11().C_Initialize(nullptr), CKR_OK);
  }
  // RemoveToken hands back the serial by which InsertRemovedToken picks the same token again. Both
  // steps belong to one change, so the token is back in slot 1 afterwards, and the object must
  // still be gone.
  void RemoveAndInsertToken()
  {
    ChangeDevices([&](simtoken::DeviceState &s) {
      std::string serial = simtoken::RemoveToken(s, slot1_);
      simtoken::InsertRemovedToken(s, slot1_, serial);
    });
  }
};

// The object survives in one row only, where the closed session is not the one that made it. The
// names become parts of test names, so they must be unique and made of letters, digits and
// underscores.
const Ending kEndings[] = {
    {"MakerClosed", false, [](SessionObjectEndTest &t, CK_SESSION_HANDLE maker, CK_SESSION_HANDLE) { t.Close(maker); }},
    {"OtherSessionClosed", true,
     [](SessionObjectEndTest &t, CK_SESSION_HANDLE, CK_SESSION_HANDLE other) { t.Close(other); }},
    {"AllSessionsClosed", false, [](SessionObjectEndTest &t, CK_SESSION_HANDLE, CK_SESSION_HANDLE) { t.CloseAll(); }},
    {"Finalized", false, [](SessionObjectEndTest &t, CK_SESSION_HANDLE, CK_SESSION_HANDLE) { t.Restart(); }},
    {"TokenRemovedAndBack", false,
     [](SessionObjectEndTest &t, CK_SESSION_HANDLE, CK_SESSION_HANDLE) { t.RemoveAndInsertToken(); }},
};

TEST_P(SessionObjectEndTest, ObjectGoesWithItsSession)
{
  CK_SESSION_HANDLE maker = Open(slot1_);
  CK_SESSION_HANDLE other = Open(slot1_);
  CK_OBJECT_HANDLE object = Make(maker, simtest::DataObject("short-lived", false));
  ASSERT_NE(object, 0u);
  GetParam().run(*this, maker, other);

  // A fresh session looks for the object, since the ending may have closed both earlier ones.
  CK_SESSION_HANDLE viewer = Open(slot1_);
  // The old handle value is tried again, so this also fails if the value now stands for some other
  // object.
  CK_RV expected = GetParam().objectSurvives ? CKR_OK : CKR_OBJECT_HANDLE_INVALID;
  EXPECT_EQ(simtest::ReadAttribute(P11(), viewer, object, CKA_LABEL).rv, expected);
  EXPECT_EQ(FindByLabel(viewer, "short-lived").size(), GetParam().objectSurvives ? 1u : 0u);
  EXPECT_EQ(TokenObjectCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Endings, SessionObjectEndTest, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<Ending> &info) { return std::string(info.param.name); });

TEST_F(SessionObjectsTest, PrivateOnesNeedTheUsersLoginTokenOnesAReadWriteSession)
{
  CK_SESSION_HANDLE readOnly = Open(slot1_, CKF_SERIAL_SESSION);
  auto privateNote = simtest::DataObject("private note", false).Set(CKA_PRIVATE, simtest::BoolValue(true));
  // The same template succeeds below in the same read-only session once the user is logged in, so
  // the missing login alone causes this refusal.
  Make(readOnly, privateNote, CKR_USER_NOT_LOGGED_IN);
  Make(readOnly, simtest::DataObject("token note", true), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(TokenObjectCount(), 0u);

  ASSERT_EQ(VendorLogin(readOnly, CKU_USER, kPin), CKR_OK);
  CK_OBJECT_HANDLE object = Make(readOnly, privateNote);
  EXPECT_EQ(FindByLabel(readOnly, "private note"), std::vector<CK_OBJECT_HANDLE>{object});
  ASSERT_EQ(P11().C_Logout(readOnly), CKR_OK);
  // The session that made the object is still open, so it is the logout that takes the object out
  // of the search and makes its handle invalid. Whether a new login would bring it back is not
  // tested.
  EXPECT_TRUE(FindByLabel(readOnly, "private note").empty());
  EXPECT_EQ(simtest::ReadAttribute(P11(), readOnly, object, CKA_LABEL).rv, CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(SessionObjectsTest, SessionKeyPairSignsAndFindsItsPartner)
{
  CK_SESSION_HANDLE session = Open(slot1_);
  ASSERT_EQ(VendorLogin(session, CKU_USER, kPin), CKR_OK);
  // Read after the login and before the generation, so that the key pair is the only change
  // between the two readings of free private memory.
  const CK_TOKEN_INFO before = TokenInfo(slot1_);
  CK_MECHANISM generate = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  auto publicPart = simtest::ProviderPublicKeyPairPart(false);
  auto privatePart = simtest::ProviderPrivateKeyPairPart(false);
  CK_OBJECT_HANDLE publicKey = 0;
  CK_OBJECT_HANDLE privateKey = 0;
  ASSERT_EQ(P11().C_GenerateKeyPair(session, &generate, publicPart.Data(), publicPart.Count(), privatePart.Data(),
                                    privatePart.Count(), &publicKey, &privateKey),
            CKR_OK);
  EXPECT_EQ(TokenObjectCount(), 0u);
  EXPECT_EQ(TokenInfo(slot1_).ulFreePrivateMemory, before.ulFreePrivateMemory);

  CK_MECHANISM pkcs1 = {CKM_RSA_PKCS, nullptr, 0};
  CK_BYTE data[] = {1, 2, 3, 4, 5};
  // Room for the signature of an RSA key of up to 1024 bits, as 128 * 8 = 1024; a longer key would
  // make C_Sign fail.
  CK_BYTE signature[128];
  // Goes in as the size of the buffer and comes out as the length of the signature, which C_Verify
  // then takes.
  CK_ULONG length = sizeof signature;
  ASSERT_EQ(P11().C_SignInit(session, &pkcs1, privateKey), CKR_OK);
  ASSERT_EQ(P11().C_Sign(session, data, sizeof data, signature, &length), CKR_OK);
  ASSERT_EQ(P11().C_VerifyInit(session, &pkcs1, publicKey), CKR_OK);
  EXPECT_EQ(P11().C_Verify(session, data, sizeof data, signature, length), CKR_OK);

  // The vendor search works on one-byte key indices, not on object handles. The private key's
  // index goes in, and the index that comes back must be the one the public key reports as its
  // attribute.
  auto index = simtest::ReadAttribute(P11(), session, privateKey, CKA_TRV_KEY_INDEX);
  ASSERT_EQ(index.value.size(), 1u);
  CK_BYTE partner = 0;
  ASSERT_EQ(Vendor().C_TRV_FindPriPubKey(session, CK_TRV_FIND_PUBLIC_OF_PRIVATE, index.value[0], &partner), CKR_OK);
  EXPECT_EQ(simtest::ReadAttribute(P11(), session, publicKey, CKA_TRV_KEY_INDEX).value,
            simtest::ByteString{partner});
  // partner began as 0, so this rejects a call that reports success without writing an index.
  EXPECT_NE(partner, 0);
}

// Keys made on the token later keep clear of the key indices of session keys.
TEST_F(SessionObjectsTest, TokenKeysTakeOtherIndicesThanSessionKeys)
{
  CK_SESSION_HANDLE session = Open(slot1_);
  ASSERT_EQ(VendorLogin(session, CKU_USER, kPin), CKR_OK);
  CK_MECHANISM generate = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  // The session pair comes first, so the token pair has to avoid indices that are already taken by
  // objects the state file does not hold.
  for (bool onToken : {false, true}) {
    auto publicPart = simtest::ProviderPublicKeyPairPart(onToken);
    auto privatePart = simtest::ProviderPrivateKeyPairPart(onToken);
    CK_OBJECT_HANDLE keys[2];
    ASSERT_EQ(P11().C_GenerateKeyPair(session, &generate, publicPart.Data(), publicPart.Count(), privatePart.Data(),
                                      privatePart.Count(), &keys[0], &keys[1]),
              CKR_OK);
  }
  // The PKCS #12 file brings a third pair by another way than generation, and its keys must avoid
  // the taken indices too.
  std::string path = Root() + "/pair.pfx";
  simtest::WritePkcs12(path, "pw");
  ASSERT_EQ(LoadCertFile(session, path, "pw"), CKR_OK);
  std::set<CK_BYTE> indices;
  std::size_t keys = 0;
  for (CK_OBJECT_CLASS keyClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
    // The template names only the class, so session and token keys are both found: one session
    // pair, one generated token pair and one loaded pair make three of each class.
    const auto found = Find(session, {{CKA_CLASS, &keyClass, sizeof keyClass}});
    EXPECT_EQ(found.size(), 3u);
    for (CK_OBJECT_HANDLE key : found) {
      auto index = simtest::ReadAttribute(P11(), session, key, CKA_TRV_KEY_INDEX);
      ASSERT_EQ(index.value.size(), 1u);
      indices.insert(index.value[0]);
      ++keys;
    }
  }
  // The set drops duplicates: six keys with six different indices give 6 and 6, while two keys
  // sharing one would give 5 against 6. Public and private keys go into the same set, so the
  // halves of a pair must differ as well.
  EXPECT_EQ(indices.size(), keys);
}

}  // namespace
