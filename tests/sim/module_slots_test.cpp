#include "module_fixture.h"
#include "simtoken/objects.h"

#include <cstring>
#include <vector>

namespace {

using simtest::ModuleTest;
using simtest::Trimmed;

// The index is the position in the function list, from C_Initialize at 0 to C_WaitForSlotEvent at
// 67, so the order must not change. A missing name would leave a null pointer at the end of the
// array.
const char *const kStandardNames[CK_TRV_STANDARD_ENTRIES] = {
    "C_Initialize", "C_Finalize", "C_GetInfo", "C_GetFunctionList", "C_GetSlotList", "C_GetSlotInfo",
    "C_GetTokenInfo", "C_GetMechanismList", "C_GetMechanismInfo", "C_InitToken", "C_InitPIN", "C_SetPIN",
    "C_OpenSession", "C_CloseSession", "C_CloseAllSessions", "C_GetSessionInfo", "C_GetOperationState",
    "C_SetOperationState", "C_Login", "C_Logout", "C_CreateObject", "C_CopyObject", "C_DestroyObject",
    "C_GetObjectSize", "C_GetAttributeValue", "C_SetAttributeValue", "C_FindObjectsInit", "C_FindObjects",
    "C_FindObjectsFinal", "C_EncryptInit", "C_Encrypt", "C_EncryptUpdate", "C_EncryptFinal", "C_DecryptInit",
    "C_Decrypt", "C_DecryptUpdate", "C_DecryptFinal", "C_DigestInit", "C_Digest", "C_DigestUpdate",
    "C_DigestKey", "C_DigestFinal", "C_SignInit", "C_Sign", "C_SignUpdate", "C_SignFinal",
    "C_SignRecoverInit", "C_SignRecover", "C_VerifyInit", "C_Verify", "C_VerifyUpdate", "C_VerifyFinal",
    "C_VerifyRecoverInit", "C_VerifyRecover", "C_DigestEncryptUpdate", "C_DecryptDigestUpdate",
    "C_SignEncryptUpdate", "C_DecryptVerifyUpdate", "C_GenerateKey", "C_GenerateKeyPair", "C_WrapKey",
    "C_UnwrapKey", "C_DeriveKey", "C_SeedRandom", "C_GenerateRandom", "C_GetFunctionStatus",
    "C_CancelFunction", "C_WaitForSlotEvent"};

TEST_F(ModuleTest, FunctionListHasTheStandardOrderAndTheVendorPositions)
{
  // The list and the exported symbols can be read without initialization, and the first pass of
  // the last loop needs a module that is not initialized yet.
  Load(false);
  const CK_FUNCTION_LIST *list = Module().List();
  EXPECT_EQ(list->version.major, 2);
  EXPECT_EQ(list->version.minor, 20);
  for (unsigned i = 0; i < CK_TRV_STANDARD_ENTRIES; ++i)
    EXPECT_EQ(ck_trv_function_at(list, i), Module().Symbol(kStandardNames[i])) << kStandardNames[i];
  // The positions go on from the 68 standard entries. 72, 77 and 78 are left out here and called
  // in the loop further down.
  const struct {
    unsigned position;
    const char *name;
  } vendor[] = {{68, "C_TRV_SetTokenLabel"}, {69, "C_TRV_UnblockUserPIN"}, {70, "C_TRV_InitToken"},
                {71, "C_TRV_LoadCert"},      {73, "C_TRV_RefreshTokenFlag"}, {74, "C_TRV_Login"},
                {75, "C_TRV_GetPinMinMax"},  {76, "C_TRV_FindPriPubKey"},  {79, "C_TRV_PINVerificationStatus"}};
  for (const auto &entry : vendor)
    EXPECT_EQ(ck_trv_function_at(list, entry.position), Module().Symbol(entry.name)) << entry.name;
  // Unimplemented entries answer like every other one before the initialisation.
  for (CK_RV expected : {CKR_CRYPTOKI_NOT_INITIALIZED, CKR_FUNCTION_NOT_SUPPORTED}) {
    // The order of the two codes matters: the first pass runs before C_Initialize, and the second
    // calls it before asking again.
    if (expected == CKR_FUNCTION_NOT_SUPPORTED) {
      ASSERT_EQ(P11().C_Initialize(nullptr), CKR_OK);
    }
    for (unsigned position : {72u, 77u, 78u}) {
      auto unused = reinterpret_cast<CK_C_TRV_Unused>(ck_trv_function_at(list, position));
      ASSERT_NE(unused, nullptr);
      EXPECT_EQ(unused(), expected) << position;
    }
    // A standard entry that is not supported answers like the unused ones. No session was opened
    // and the mechanism is null, so the code must come before any complaint about the arguments.
    EXPECT_EQ(P11().C_DigestInit(1, nullptr), expected);
  }
}

TEST_F(ModuleTest, InitializationRules)
{
  Load(false);
  CK_ULONG count = 0;
  EXPECT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(P11().C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
  EXPECT_EQ(P11().C_Initialize(nullptr), CKR_OK);
  // The refused second call must leave the module running, which the successful C_Finalize after
  // it confirms.
  EXPECT_EQ(P11().C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
  EXPECT_EQ(P11().C_Finalize(nullptr), CKR_OK);
  EXPECT_EQ(P11().C_Initialize(nullptr), CKR_OK);
}

TEST_F(ModuleTest, MissingStateFileFailsTheInitialization)
{
  // Not used by name again: its construction has to make the module look at a root without state,
  // so it must come before C_Initialize and stay in scope.
  simtest::TempRoot empty;  // a root without device state
  Load(false);
  EXPECT_EQ(P11().C_Initialize(nullptr), CKR_GENERAL_ERROR);
  CK_ULONG count = 0;
  // A failed initialization counts as none; the module must not stay half started.
  EXPECT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
}

TEST_F(ModuleTest, SlotListCountsAndFills)
{
  Load();
  CK_ULONG count = 0;
  ASSERT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 3u);
  // CK_TRUE counts only slots with a token, which is slot 1 alone.
  ASSERT_EQ(P11().C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
  EXPECT_EQ(count, 1u);

  std::vector<CK_SLOT_ID> slots(3, 0);
  // One place too few: the call must fail and still set count to the 3 that are needed, so the
  // next call can pass count on unchanged.
  count = 2;
  EXPECT_EQ(P11().C_GetSlotList(CK_FALSE, slots.data(), &count), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(count, 3u);
  ASSERT_EQ(P11().C_GetSlotList(CK_FALSE, slots.data(), &count), CKR_OK);
  EXPECT_EQ(slots, (std::vector<CK_SLOT_ID>{slot1_, slot2_, slot3_}));
  // count is the capacity going in and the number of slots coming out, so it is set again before
  // each fill that needs another value.
  count = 3;
  ASSERT_EQ(P11().C_GetSlotList(CK_TRUE, slots.data(), &count), CKR_OK);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(slots[0], slot1_);
  EXPECT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, nullptr), CKR_ARGUMENTS_BAD);
}

TEST_F(ModuleTest, SlotInfoHasBlankPaddedDescription)
{
  Load();
  CK_SLOT_INFO info;
  ASSERT_EQ(P11().C_GetSlotInfo(slot2_, &info), CKR_OK);
  static_assert(sizeof info.slotDescription == 64, "64-byte description");
  // The field has no terminating null, so the string is built from exactly 64 bytes: 10 letters
  // and blanks of the name and 54 blanks of padding.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.slotDescription), 64),
            "Reader Two" + std::string(54, ' '));
  EXPECT_FALSE(info.flags & CKF_TOKEN_PRESENT);
  ASSERT_EQ(P11().C_GetSlotInfo(slot1_, &info), CKR_OK);
  EXPECT_TRUE(info.flags & CKF_TOKEN_PRESENT);
  EXPECT_TRUE(info.flags & CKF_REMOVABLE_DEVICE);
  EXPECT_EQ(P11().C_GetSlotInfo(999, &info), CKR_SLOT_ID_INVALID);
}

TEST_F(ModuleTest, TokenInfoFields)
{
  Load();
  CK_TOKEN_INFO info = TokenInfo(slot1_);
  // Padding fills the fixed width: 10 + 22 = 32 for the label and, in the next check, 7 + 9 = 16
  // for the serial number.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.label), 32), "Velda Test" + std::string(22, ' '));
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.serialNumber), 16), "TOKEN-1" + std::string(9, ' '));
  EXPECT_EQ(Trimmed(info.model, sizeof info.model), "VELDA Token");
  EXPECT_EQ(Trimmed(info.manufacturerID, sizeof info.manufacturerID), "VELDA");
  EXPECT_TRUE(info.flags & CKF_TOKEN_INITIALIZED);
  EXPECT_TRUE(info.flags & CKF_LOGIN_REQUIRED);
  EXPECT_EQ(info.ulMinPinLen, 4u);
  EXPECT_EQ(info.ulMaxPinLen, 16u);
  EXPECT_NE(info.ulTotalPublicMemory, 0u);
  // Holds while the token has no private objects, as in the fixture's fresh state.
  EXPECT_EQ(info.ulFreePrivateMemory, info.ulTotalPrivateMemory);
  EXPECT_EQ(info.ulSessionCount, 0u);
  Open(slot1_);
  EXPECT_EQ(TokenInfo(slot1_).ulSessionCount, 1u);
}

TEST_F(ModuleTest, SlotAndTokenErrors)
{
  // Done before Load, so the module meets the unsupported card at its first look at the readers.
  ChangeDevices([&](simtoken::DeviceState &s) {
    simtoken::TokenSpec spec;
    spec.supported = false;
    simtoken::InsertNewToken(s, slot3_, spec);
  });
  Load();
  CK_TOKEN_INFO info;
  CK_SESSION_HANDLE session = 0;
  // An empty reader, an unsupported card and a slot that does not exist each have a code of their
  // own, and asking for the token and opening a session must agree on it.
  struct {
    CK_SLOT_ID slot;
    CK_RV expected;
  } cases[] = {{slot2_, CKR_TOKEN_NOT_PRESENT}, {slot3_, CKR_TOKEN_NOT_RECOGNIZED}, {4711, CKR_SLOT_ID_INVALID}};
  for (const auto &c : cases) {
    EXPECT_EQ(P11().C_GetTokenInfo(c.slot, &info), c.expected);
    EXPECT_EQ(P11().C_OpenSession(c.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session), c.expected);
  }
  // An unsupported card still counts as a token present.
  CK_ULONG count = 0;
  ASSERT_EQ(P11().C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
  // The supported token in slot 1 and the unsupported one in slot 3.
  EXPECT_EQ(count, 2u);
}

TEST_F(ModuleTest, SessionHandlesAreNeverZeroOrReused)
{
  Load();
  CK_SESSION_HANDLE first = Open(slot1_);
  ASSERT_EQ(P11().C_CloseSession(first), CKR_OK);
  CK_SESSION_HANDLE second = Open(slot1_);
  // If the number were given out again, a caller still holding the old handle could close or use a
  // session that is not its own.
  EXPECT_NE(second, first);
  EXPECT_EQ(P11().C_CloseSession(first), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(P11().C_CloseSession(0), CKR_SESSION_HANDLE_INVALID);
  CK_SESSION_HANDLE parallel = 0;
  // Flags of 0 lack CKF_SERIAL_SESSION, which is refused even though the slot and its token are
  // fine.
  EXPECT_EQ(P11().C_OpenSession(slot1_, 0, nullptr, nullptr, &parallel), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
}

TEST_F(ModuleTest, RemovedOrMovedTokenEndsItsSessions)
{
  Load();
  CK_SESSION_HANDLE session = Open(slot1_);
  ASSERT_EQ(VendorLogin(session, CKU_USER, simtest::kPin), CKR_OK);
  ChangeDevices([&](simtoken::DeviceState &s) { simtoken::MoveToken(s, slot1_, slot2_); });
  // The first call after the move already finds the session gone; the code speaks of the handle,
  // not of a missing login.
  EXPECT_EQ(P11().C_Logout(session), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(P11().C_CloseSession(session), CKR_SESSION_HANDLE_INVALID);
  CK_TOKEN_INFO info;
  EXPECT_EQ(P11().C_GetTokenInfo(slot1_, &info), CKR_TOKEN_NOT_PRESENT);
  CK_SESSION_HANDLE moved = Open(slot2_);
  EXPECT_EQ(PinVerified(moved), CK_FALSE);  // a new insertion starts logged out
  EXPECT_EQ(VendorLogin(moved, CKU_USER, simtest::kPin), CKR_OK);
  // The same token by its serial number, so the lost login comes from the new insertion and not
  // from another card.
  EXPECT_EQ(Trimmed(TokenInfo(slot2_).serialNumber, 16), "TOKEN-1");
}

// The state file replaced by one where another token (its own serial number and PIN) sits
// in the same slot under the same insertion number: the old token's sessions end as on a
// removal, and nothing of its login carries over to the new one.
TEST_F(ModuleTest, AnotherTokensStateInPlaceEndsTheOldSessions)
{
  Load();
  const CK_SESSION_HANDLE session = Open(slot1_);
  const CK_SESSION_HANDLE other = Open(slot1_, CKF_SERIAL_SESSION);
  ASSERT_EQ(VendorLogin(session, CKU_USER, simtest::kPin), CKR_OK);
  ChangeDevices([&](simtoken::DeviceState &s) {
    simtoken::Token &token = *simtoken::FindReader(s, slot1_)->token;
    simtoken::TokenSpec spec;
    spec.serial = "TOKEN-2";
    spec.userPin = "97531975";
    simtoken::Token replacement = simtoken::MakeToken(spec);
    simtoken::TokenObject secret;
    secret.handle = s.nextObjectHandle++;
    secret.attributes[CKA_CLASS] = simtoken::UlongBytes(CKO_DATA);
    secret.attributes[CKA_PRIVATE] = simtoken::BoolBytes(true);
    secret.attributes[CKA_TOKEN] = simtoken::BoolBytes(true);
    replacement.objects.push_back(secret);
    token = replacement;  // the reader's insertion number stays as it was
  });
  CK_ULONG found = 99;
  EXPECT_EQ(P11().C_FindObjectsInit(session, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(P11().C_FindObjects(session, nullptr, 10, &found), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(P11().C_FindObjectsInit(other, nullptr, 0), CKR_SESSION_HANDLE_INVALID);
  EXPECT_EQ(TokenInfo(slot1_).ulSessionCount, 0u);
  EXPECT_EQ(Trimmed(TokenInfo(slot1_).serialNumber, 16), "TOKEN-2");

  const CK_SESSION_HANDLE fresh = Open(slot1_);
  EXPECT_EQ(PinVerified(fresh), CK_FALSE);
  EXPECT_EQ(Find(fresh, {}).size(), 0u) << "the new token's private object shows without its PIN";
  EXPECT_EQ(VendorLogin(fresh, CKU_USER, simtest::kPin), 7u);  // tries left: not its PIN
  EXPECT_EQ(VendorLogin(fresh, CKU_USER, "97531975"), CKR_OK);
  EXPECT_EQ(Find(fresh, {}).size(), 1u);
}

TEST_F(ModuleTest, SessionsOfAnEarlierInsertionNoLongerCount)
{
  Load();
  // Without flags Open makes a read-write session, so together with the read-only one below the
  // token counts two sessions, one of them read-write.
  Open(slot1_);
  Open(slot1_, CKF_SERIAL_SESSION);
  EXPECT_EQ(TokenInfo(slot1_).ulSessionCount, 2u);
  EXPECT_EQ(TokenInfo(slot1_).ulRwSessionCount, 1u);
  // The same token returns to the same slot, so neither the slot nor the serial number can tell
  // the old sessions from new ones; the insertion must.
  ChangeDevices([&](simtoken::DeviceState &s) {
    std::string serial = simtoken::RemoveToken(s, slot1_);
    simtoken::InsertRemovedToken(s, slot1_, serial);
  });
  CK_TOKEN_INFO info = TokenInfo(slot1_);
  EXPECT_EQ(info.ulSessionCount, 0u);
  EXPECT_EQ(info.ulRwSessionCount, 0u);
  Open(slot1_);
  // 1 and not 3: the two sessions from before the removal were never closed, yet they stay out of
  // the count.
  EXPECT_EQ(TokenInfo(slot1_).ulSessionCount, 1u);
}

TEST_F(ModuleTest, PinMinMaxGivesTheSoPinRange)
{
  ChangeDevices([&](simtoken::DeviceState &s) {
    // Only the SO's limits change. 6 and 12 differ from the 4 and 16 that C_GetTokenInfo gives for
    // the fixture's token, so an answer with those would be noticed.
    auto &token = *simtoken::FindReader(s, slot1_)->token;
    token.soPin.minLength = 6;
    token.soPin.maxLength = 12;
  });
  Load();
  CK_TOKEN_INFO info;
  std::memset(&info, 0, sizeof info);
  ASSERT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_OK);
  EXPECT_EQ(info.ulMinPinLen, 6u);
  EXPECT_EQ(info.ulMaxPinLen, 12u);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot2_, &info), CKR_TOKEN_NOT_PRESENT);
  EXPECT_EQ(Vendor().C_TRV_RefreshTokenFlag(slot1_), CKR_OK);
  EXPECT_EQ(Vendor().C_TRV_RefreshTokenFlag(slot2_), CKR_TOKEN_NOT_PRESENT);
}

}  // namespace
