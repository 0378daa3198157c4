// The standard's rules of logins and sessions: the SO and read-only sessions exclude each
// other, C_GetSessionInfo's states, and the answers of every entry point before
// C_Initialize and after C_Finalize.
#include "module_fixture.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using simtest::kPin;

class SessionRulesTest : public simtest::ModuleTest {
 protected:
  void SetUp() override
  {
    ModuleTest::SetUp();
    Load();
  }

  // Runs the same login through the standard or the vendor entry, so that a test can demand the
  // same rule of both. The PIN is the same for the user and the SO. It is copied for C_Login,
  // which takes a pointer to writable characters.
  CK_RV Login(bool vendorEntry, CK_SESSION_HANDLE session, CK_USER_TYPE user)
  {
    if (vendorEntry) return VendorLogin(session, user, kPin);
    std::string pin = kPin;
    return P11().C_Login(session, user, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size());
  }

  // Returns the code instead of the handle, for tests in which the opening is meant to be refused.
  CK_RV OpenSession(CK_FLAGS flags, CK_SESSION_HANDLE *session)
  {
    return P11().C_OpenSession(slot1_, flags, nullptr, nullptr, session);
  }
};

// CKF_SERIAL_SESSION is in both sets because the standard demands it of each C_OpenSession call;
// the two differ in CKF_RW_SESSION alone.
constexpr CK_FLAGS kReadOnly = CKF_SERIAL_SESSION;
constexpr CK_FLAGS kReadWrite = CKF_SERIAL_SESSION | CKF_RW_SESSION;

TEST_F(SessionRulesTest, NoSoLoginWhileAReadOnlySessionIsOpen)
{
  for (bool vendorEntry : {false, true}) {
    SCOPED_TRACE(vendorEntry ? "C_TRV_Login" : "C_Login");
    CK_SESSION_HANDLE readOnly = Open(slot1_, kReadOnly);
    CK_SESSION_HANDLE readWrite = Open(slot1_, kReadWrite);
    EXPECT_EQ(Login(vendorEntry, readOnly, CKU_SO), CKR_SESSION_READ_ONLY_EXISTS);
    // The read-write session is refused as well: what counts is that a read-only session exists on
    // the token, not which session asks.
    EXPECT_EQ(Login(vendorEntry, readWrite, CKU_SO), CKR_SESSION_READ_ONLY_EXISTS);
    EXPECT_EQ(TokenInfo(slot1_).flags & CKF_SO_PIN_COUNT_LOW, 0u);  // no PIN was tried
    // Closing the only read-only session lifts the ban, and the same session with the same PIN
    // then succeeds.
    ASSERT_EQ(P11().C_CloseSession(readOnly), CKR_OK);
    EXPECT_EQ(Login(vendorEntry, readWrite, CKU_SO), CKR_OK);
    // Closing all sessions also ends the SO login. Otherwise the second pass could not open its
    // read-only session, as the next test shows.
    ASSERT_EQ(P11().C_CloseAllSessions(slot1_), CKR_OK);
  }
}

TEST_F(SessionRulesTest, NoReadOnlySessionWhileTheSoIsLoggedIn)
{
  CK_SESSION_HANDLE so = Open(slot1_, kReadWrite);
  ASSERT_EQ(Login(false, so, CKU_SO), CKR_OK);
  CK_SESSION_HANDLE refused = 0;
  EXPECT_EQ(OpenSession(kReadOnly, &refused), CKR_SESSION_READ_WRITE_SO_EXISTS);
  // Still only the SO's own session: the refused opening has left none behind.
  EXPECT_EQ(TokenInfo(slot1_).ulSessionCount, 1u);
  CK_SESSION_HANDLE second = 0;
  // The SO's login keeps out read-only sessions only; a second read-write session is welcome.
  EXPECT_EQ(OpenSession(kReadWrite, &second), CKR_OK);
  ASSERT_EQ(P11().C_Logout(so), CKR_OK);
  // With the SO logged out, the opening refused above succeeds, though both read-write sessions
  // are still open. From here on the variable holds a live session, which the user's login uses.
  EXPECT_EQ(OpenSession(kReadOnly, &refused), CKR_OK);
  // The user may have read-only sessions.
  EXPECT_EQ(Login(true, refused, CKU_USER), CKR_OK);
  CK_SESSION_HANDLE third = 0;
  // The counterpart of the refusal above: the user's login does not keep out new read-only
  // sessions.
  EXPECT_EQ(OpenSession(kReadOnly, &third), CKR_OK);
}

// One row: the session to open, who logs in on it, and the state C_GetSessionInfo must then give.
struct StateCase {
  const char *name;
  CK_FLAGS flags;
  CK_USER_TYPE user;  // CKU_CONTEXT_SPECIFIC: nobody logs in
  CK_STATE state;
};

// Lets GoogleTest name the row in its messages instead of printing its bytes.
void PrintTo(const StateCase &c, std::ostream *out) { *out << c.name; }

class SessionStateTest : public SessionRulesTest, public ::testing::WithParamInterface<StateCase> {};

// Two kinds of session and three login situations would make six rows. The read-only session with
// the SO logged in is left out because the token refuses that pair.
const StateCase kStates[] = {
    {"ReadOnlyPublic", kReadOnly, CKU_CONTEXT_SPECIFIC, CKS_RO_PUBLIC_SESSION},
    {"ReadWritePublic", kReadWrite, CKU_CONTEXT_SPECIFIC, CKS_RW_PUBLIC_SESSION},
    {"ReadOnlyUser", kReadOnly, CKU_USER, CKS_RO_USER_FUNCTIONS},
    {"ReadWriteUser", kReadWrite, CKU_USER, CKS_RW_USER_FUNCTIONS},
    {"ReadWriteSo", kReadWrite, CKU_SO, CKS_RW_SO_FUNCTIONS},
};

TEST_P(SessionStateTest, InfoGivesTheStandardState)
{
  const StateCase &c = GetParam();
  CK_SESSION_HANDLE session = Open(slot1_, c.flags);
  if (c.user != CKU_CONTEXT_SPECIFIC) {
    ASSERT_EQ(Login(false, session, c.user), CKR_OK);
  }
  CK_SESSION_INFO info{};
  ASSERT_EQ(P11().C_GetSessionInfo(session, &info), CKR_OK);
  EXPECT_EQ(info.state, c.state);
  // The flags come back exactly as they were given to C_OpenSession, with no bit added or lost.
  EXPECT_EQ(info.flags, c.flags);
  EXPECT_EQ(info.slotID, slot1_);
  // A second session of the token shares the login.
  CK_SESSION_HANDLE second = Open(slot1_, c.flags);
  // Nobody logs in through this second session, so in the rows with a login it reaches the
  // expected state only if the login belongs to the token. The call overwrites info, so the state
  // checked next is that of the second session.
  ASSERT_EQ(P11().C_GetSessionInfo(second, &info), CKR_OK);
  EXPECT_EQ(info.state, c.state);
}

INSTANTIATE_TEST_SUITE_P(States, SessionStateTest, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<StateCase> &info) { return std::string(info.param.name); });

TEST_F(SessionRulesTest, FunctionsDoNotRunInParallel)
{
  CK_SESSION_HANDLE session = Open(slot1_);
  // Both calls are leftovers of the parallel sessions of early versions of the standard. On an
  // initialized module and a valid session, this fixed answer is the right one.
  EXPECT_EQ(P11().C_GetFunctionStatus(session), CKR_FUNCTION_NOT_PARALLEL);
  EXPECT_EQ(P11().C_CancelFunction(session), CKR_FUNCTION_NOT_PARALLEL);
}

// Where the calls below write.
struct Outputs {
  // Shared by the calls that ask for a count or a length. Most of them pass a null output buffer
  // beside it, which in this interface asks for the size only.
  CK_ULONG count = 0;
  // Serves as input too: the calls take PINs, data and signatures from its first four bytes, which
  // are zero at the start.
  CK_BYTE buffer[16] = {};
  CK_INFO info{};
  CK_SLOT_INFO slotInfo{};
  CK_TOKEN_INFO tokenInfo{};
  CK_SESSION_INFO sessionInfo{};
  CK_MECHANISM_INFO mechanismInfo{};
  // Receives object handles, and in the C_OpenSession entry a session handle, which has the same
  // integer type.
  CK_OBJECT_HANDLE object = 0;
  CK_SLOT_ID slot = 0;
  CK_MECHANISM mechanism = {CKM_RSA_PKCS, nullptr, 0};
};

// Every entry point but C_Initialize and C_GetFunctionList, called on slot 1 and session s
// with harmless arguments.
std::vector<std::pair<const char *, std::function<CK_RV()>>> EveryEntry(CK_FUNCTION_LIST &p,
                                                                       const CK_TRV_FUNCTION_LIST &all,
                                                                       CK_SESSION_HANDLE s, Outputs &o)
{
  // These names bind to members of o, so that the lambdas can use them without capturing anything
  // local to this function.
  CK_ULONG &count = o.count;
  CK_BYTE (&buffer)[16] = o.buffer;  // references only: the calls outlive this function
  CK_INFO &info = o.info;
  CK_SLOT_INFO &slotInfo = o.slotInfo;
  CK_TOKEN_INFO &tokenInfo = o.tokenInfo;
  CK_SESSION_INFO &sessionInfo = o.sessionInfo;
  CK_MECHANISM_INFO &mechanismInfo = o.mechanismInfo;
  CK_OBJECT_HANDLE &object = o.object;
  CK_SLOT_ID &slot = o.slot;
  CK_MECHANISM &mechanism = o.mechanism;
  const CK_TRV_EXTENSION_LIST &v = all.vendor;
  // Lambdas that use the session copy s, a parameter that is gone once this function returns. The
  // rest they reach through references, so the function list and the Outputs object must outlive
  // the returned vector. The list is meant for a finalized module: C_Finalize stands first and
  // would shut down a running one before the other calls.
  std::vector<std::pair<const char *, std::function<CK_RV()>>> entries = {
      {"C_Finalize", [&] { return p.C_Finalize(nullptr); }},
      {"C_GetInfo", [&] { return p.C_GetInfo(&info); }},
      {"C_GetSlotList", [&] { return p.C_GetSlotList(CK_FALSE, nullptr, &count); }},
      {"C_GetSlotInfo", [&] { return p.C_GetSlotInfo(1, &slotInfo); }},
      {"C_GetTokenInfo", [&] { return p.C_GetTokenInfo(1, &tokenInfo); }},
      {"C_GetMechanismList", [&] { return p.C_GetMechanismList(1, nullptr, &count); }},
      {"C_GetMechanismInfo", [&] { return p.C_GetMechanismInfo(1, CKM_RSA_PKCS, &mechanismInfo); }},
      {"C_InitToken", [&] { return p.C_InitToken(1, buffer, 4, buffer); }},
      {"C_InitPIN", [&, s] { return p.C_InitPIN(s, buffer, 4); }},
      {"C_SetPIN", [&, s] { return p.C_SetPIN(s, buffer, 4, buffer, 4); }},
      {"C_OpenSession", [&] { return p.C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &object); }},
      {"C_CloseSession", [&, s] { return p.C_CloseSession(s); }},
      {"C_CloseAllSessions", [&] { return p.C_CloseAllSessions(1); }},
      {"C_GetSessionInfo", [&, s] { return p.C_GetSessionInfo(s, &sessionInfo); }},
      {"C_GetOperationState", [&, s] { return p.C_GetOperationState(s, nullptr, &count); }},
      {"C_SetOperationState", [&, s] { return p.C_SetOperationState(s, buffer, 4, 0, 0); }},
      {"C_Login", [&, s] { return p.C_Login(s, CKU_USER, buffer, 4); }},
      {"C_Logout", [&, s] { return p.C_Logout(s); }},
      {"C_CreateObject", [&, s] { return p.C_CreateObject(s, nullptr, 0, &object); }},
      {"C_CopyObject", [&, s] { return p.C_CopyObject(s, 1, nullptr, 0, &object); }},
      {"C_DestroyObject", [&, s] { return p.C_DestroyObject(s, 1); }},
      {"C_GetObjectSize", [&, s] { return p.C_GetObjectSize(s, 1, &count); }},
      {"C_GetAttributeValue", [&, s] { return p.C_GetAttributeValue(s, 1, nullptr, 0); }},
      {"C_SetAttributeValue", [&, s] { return p.C_SetAttributeValue(s, 1, nullptr, 0); }},
      {"C_FindObjectsInit", [&, s] { return p.C_FindObjectsInit(s, nullptr, 0); }},
      {"C_FindObjects", [&, s] { return p.C_FindObjects(s, &object, 1, &count); }},
      {"C_FindObjectsFinal", [&, s] { return p.C_FindObjectsFinal(s); }},
      {"C_EncryptInit", [&, s] { return p.C_EncryptInit(s, &mechanism, 1); }},
      {"C_Encrypt", [&, s] { return p.C_Encrypt(s, buffer, 4, nullptr, &count); }},
      {"C_EncryptUpdate", [&, s] { return p.C_EncryptUpdate(s, buffer, 4, nullptr, &count); }},
      {"C_EncryptFinal", [&, s] { return p.C_EncryptFinal(s, nullptr, &count); }},
      {"C_DecryptInit", [&, s] { return p.C_DecryptInit(s, &mechanism, 1); }},
      {"C_Decrypt", [&, s] { return p.C_Decrypt(s, buffer, 4, nullptr, &count); }},
      {"C_DecryptUpdate", [&, s] { return p.C_DecryptUpdate(s, buffer, 4, nullptr, &count); }},
      {"C_DecryptFinal", [&, s] { return p.C_DecryptFinal(s, nullptr, &count); }},
      {"C_DigestInit", [&, s] { return p.C_DigestInit(s, &mechanism); }},
      {"C_Digest", [&, s] { return p.C_Digest(s, buffer, 4, nullptr, &count); }},
      {"C_DigestUpdate", [&, s] { return p.C_DigestUpdate(s, buffer, 4); }},
      {"C_DigestKey", [&, s] { return p.C_DigestKey(s, 1); }},
      {"C_DigestFinal", [&, s] { return p.C_DigestFinal(s, nullptr, &count); }},
      {"C_SignInit", [&, s] { return p.C_SignInit(s, &mechanism, 1); }},
      {"C_Sign", [&, s] { return p.C_Sign(s, buffer, 4, nullptr, &count); }},
      {"C_SignUpdate", [&, s] { return p.C_SignUpdate(s, buffer, 4); }},
      {"C_SignFinal", [&, s] { return p.C_SignFinal(s, nullptr, &count); }},
      {"C_SignRecoverInit", [&, s] { return p.C_SignRecoverInit(s, &mechanism, 1); }},
      {"C_SignRecover", [&, s] { return p.C_SignRecover(s, buffer, 4, nullptr, &count); }},
      {"C_VerifyInit", [&, s] { return p.C_VerifyInit(s, &mechanism, 1); }},
      {"C_Verify", [&, s] { return p.C_Verify(s, buffer, 4, buffer, 4); }},
      {"C_VerifyUpdate", [&, s] { return p.C_VerifyUpdate(s, buffer, 4); }},
      {"C_VerifyFinal", [&, s] { return p.C_VerifyFinal(s, buffer, 4); }},
      {"C_VerifyRecoverInit", [&, s] { return p.C_VerifyRecoverInit(s, &mechanism, 1); }},
      {"C_VerifyRecover", [&, s] { return p.C_VerifyRecover(s, buffer, 4, nullptr, &count); }},
      {"C_DigestEncryptUpdate", [&, s] { return p.C_DigestEncryptUpdate(s, buffer, 4, nullptr, &count); }},
      {"C_DecryptDigestUpdate", [&, s] { return p.C_DecryptDigestUpdate(s, buffer, 4, nullptr, &count); }},
      {"C_SignEncryptUpdate", [&, s] { return p.C_SignEncryptUpdate(s, buffer, 4, nullptr, &count); }},
      {"C_DecryptVerifyUpdate", [&, s] { return p.C_DecryptVerifyUpdate(s, buffer, 4, nullptr, &count); }},
      {"C_GenerateKey", [&, s] { return p.C_GenerateKey(s, &mechanism, nullptr, 0, &object); }},
      {"C_GenerateKeyPair",
       [&, s] { return p.C_GenerateKeyPair(s, &mechanism, nullptr, 0, nullptr, 0, &object, &object); }},
      {"C_WrapKey", [&, s] { return p.C_WrapKey(s, &mechanism, 1, 2, nullptr, &count); }},
      {"C_UnwrapKey", [&, s] { return p.C_UnwrapKey(s, &mechanism, 1, buffer, 4, nullptr, 0, &object); }},
      {"C_DeriveKey", [&, s] { return p.C_DeriveKey(s, &mechanism, 1, nullptr, 0, &object); }},
      {"C_SeedRandom", [&, s] { return p.C_SeedRandom(s, buffer, 4); }},
      {"C_GenerateRandom", [&, s] { return p.C_GenerateRandom(s, buffer, 4); }},
      {"C_GetFunctionStatus", [&, s] { return p.C_GetFunctionStatus(s); }},
      {"C_CancelFunction", [&, s] { return p.C_CancelFunction(s); }},
      {"C_WaitForSlotEvent", [&] { return p.C_WaitForSlotEvent(CKF_DONT_BLOCK, &slot, nullptr); }},
      {"C_TRV_SetTokenLabel", [&, s] { return v.C_TRV_SetTokenLabel(s, buffer, 4); }},
      {"C_TRV_UnblockUserPIN", [&, s] { return v.C_TRV_UnblockUserPIN(s, buffer, 4, buffer, 4); }},
      {"C_TRV_InitToken", [&] { return v.C_TRV_InitToken(0, 1, nullptr); }},
      {"C_TRV_LoadCert", [&, s] { return v.C_TRV_LoadCert(s, buffer, buffer, 0); }},
      {"C_TRV_RefreshTokenFlag", [&] { return v.C_TRV_RefreshTokenFlag(1); }},
      {"C_TRV_Login", [&, s] { return v.C_TRV_Login(s, CKU_USER, buffer, 4); }},
      {"C_TRV_GetPinMinMax", [&] { return v.C_TRV_GetPinMinMax(1, 1, &tokenInfo); }},
      {"C_TRV_FindPriPubKey", [&, s] { return v.C_TRV_FindPriPubKey(s, 0, 1, buffer); }},
      {"C_TRV_PINVerificationStatus", [&, s] { return v.C_TRV_PINVerificationStatus(s, buffer); }},
  };
  // The gaps among the vendor positions. They have no member name to call here, so they are
  // fetched by position, counted from the start of the standard list.
  for (unsigned position : {72u, 77u, 78u}) {
    auto unused = reinterpret_cast<CK_C_TRV_Unused>(ck_trv_function_at(&all.standard, position));
    // The pointer is captured by value because it is local to one pass of the loop. All three
    // entries carry the same name, so a failure message does not tell which position it was.
    entries.push_back({"unused vendor entry", [unused] { return unused(); }});
  }
  return entries;
}

TEST_F(SessionRulesTest, EveryEntryWantsTheInitialization)
{
  CK_FUNCTION_LIST &p11 = P11();
  // The cast relies on the module's list being the beginning of the larger vendor structure, with
  // the vendor entries right behind the standard ones.
  const auto &all = *reinterpret_cast<const CK_TRV_FUNCTION_LIST *>(&p11);
  // Must live as long as the entries below, whose calls write into it.
  Outputs outputs;
  // The session is opened while the module still runs, so the calls carry a handle that was valid
  // once. After C_Finalize they must nevertheless complain of the missing initialization, not of
  // the handle.
  const auto entries = EveryEntry(p11, all, Open(slot1_), outputs);
  // Guards against an entry forgotten in the list: 68 standard entries without C_Initialize and
  // C_GetFunctionList make 66, then come 9 named vendor entries and 3 unused ones, 78 in all.
  EXPECT_EQ(entries.size(), 66u + 9u + 3u);
  ASSERT_EQ(p11.C_Finalize(nullptr), CKR_OK);
  // C_Finalize is among these calls, so a second finalization is checked here as well. EXPECT lets
  // the loop go on, so one run reports each entry that answers wrongly.
  for (const auto &[name, call] : entries) EXPECT_EQ(call(), CKR_CRYPTOKI_NOT_INITIALIZED) << name;
  // Then the module works again, and the entries answer otherwise.
  ASSERT_EQ(p11.C_Initialize(nullptr), CKR_OK);
  EXPECT_EQ(p11.C_GetSlotList(CK_FALSE, nullptr, &outputs.count), CKR_OK);
  // The number of readers in the fixture, with or without a token, since CK_FALSE asks for all
  // slots.
  EXPECT_EQ(outputs.count, 3u);
}

}  // namespace
