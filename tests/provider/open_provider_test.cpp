// Opening the provider: the name check against Aliases, the choice of the slot (one token,
// several with and without NCRYPT_SILENT_FLAG, the cached provider, the reader dialog) and
// the session of the handle.
#include "provider_fixture.h"

#include "ksp_records.h"
#include "platform/registry.h"
#include "platform/wide_text.h"

#include "simtoken/devices.h"

#include <cstdlib>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

namespace ksptest {
namespace {

using velstor::VELDAKSP_PROVIDER;

// Opens the provider on simulated readers and checks which slot, reader name and session a handle
// gets, or which status and log line a refusal leaves. A handle is read here as a pointer to the
// library's own VELDAKSP_PROVIDER, so it must still be open, and the tests must be built with the
// same struct layout as the library. Tests set up readers and tokens, call Load(), and then open
// through OpenOk(), whose handles TearDown() frees, through ExpectOpenFails(), or through plain
// Open(). UseScript() supplies the user's choice, and DialogsShown() tells whether the user was
// asked at all.
const VELDAKSP_PROVIDER &Record(NCRYPT_PROV_HANDLE handle) {
  return *reinterpret_cast<const VELDAKSP_PROVIDER *>(handle);
}

// Converts to UTF-8 so that the result compares directly with the names passed to AddReader().
std::string ReaderOf(NCRYPT_PROV_HANDLE handle) {
  return platform::Utf16ToUtf8(Record(handle).pszReaderName);
}

class OpenProviderTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    EnableLog();
  }

  // Opens, expecting success; the handle is freed by TearDown.
  NCRYPT_PROV_HANDLE OpenOk(DWORD flags = 0) {
    NCRYPT_PROV_HANDLE handle = 0;
    EXPECT_EQ(Open(handle, flags), ERROR_SUCCESS);
    // A failed open leaves 0 and is not stored, so TearDown() frees real handles only. The test
    // still receives the 0 and has to check it before it reads the record.
    if (handle) opened_.push_back(handle);
    return handle;
  }

  // Frees the handles before the base fixture is taken down, since that needs the loaded table. A
  // test that frees a handle itself must get it from Open(), or it would be freed a second time
  // here.
  void TearDown() override {
    for (NCRYPT_PROV_HANDLE handle : opened_) EXPECT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
    ProviderTest::TearDown();
  }

  // A failed open hands out nothing and writes `message`.
  void ExpectOpenFails(DWORD flags, SECURITY_STATUS expected, const std::string &message) {
    NCRYPT_PROV_HANDLE handle = 0;
    EXPECT_EQ(Open(handle, flags), expected);
    EXPECT_EQ(handle, 0u);
    // Reading the log does not empty it, so a message from an earlier failure in the same test
    // would match as well.
    EXPECT_TRUE(Contains(LogLines(), message)) << message;
  }

  std::vector<NCRYPT_PROV_HANDLE> opened_;
};

TEST_F(OpenProviderTest, OneTokenIsTakenWithoutADialogAndGetsAReadWriteSession) {
  const CK_SLOT_ID slot = AddReaderWithToken("Reader One", "TOKEN-1");
  // An empty reader is no candidate: with one token present there is nothing to ask, although two
  // readers exist.
  AddReader("Reader Two");
  Load();
  const NCRYPT_PROV_HANDLE handle = OpenOk();
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
  EXPECT_EQ(ReaderOf(handle), "Reader One");
  EXPECT_EQ(Record(handle).slotId, slot);
  EXPECT_TRUE(Contains(LogLines(), "Defaulted to reader: Reader One"));

  CK_FUNCTION_LIST *list = nullptr;
  ASSERT_EQ(ModuleControl<CK_C_GetFunctionList>("C_GetFunctionList")(&list), CKR_OK);
  CK_SESSION_INFO info{};
  // Asks the module about the session, so the slot and the flags are those of the real session and
  // not just what the record says.
  ASSERT_EQ(list->C_GetSessionInfo(Record(handle).hSession, &info), CKR_OK);
  EXPECT_EQ(info.slotID, slot);
  EXPECT_EQ(info.flags & (CKF_RW_SESSION | CKF_SERIAL_SESSION), CKF_RW_SESSION | CKF_SERIAL_SESSION);
}

TEST_F(OpenProviderTest, NullArgumentsAreRefused) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  Load();
  EXPECT_EQ(Ksp().OpenProvider(nullptr, kProviderName, 0), NTE_INVALID_PARAMETER);
  NCRYPT_PROV_HANDLE handle = 0;
  EXPECT_EQ(Ksp().OpenProvider(&handle, nullptr, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(handle, 0u);
  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "NTE_INVALID_PARAMETER: phProvider is NULL"));
  EXPECT_TRUE(Contains(lines, "NTE_INVALID_PARAMETER: pszProviderName is NULL"));
  // The arguments of a refused call are logged too, with NULL written in place of the missing
  // name.
  EXPECT_TRUE(Contains(lines, "pszProviderName  : NULL"));
}

// Builds REG_MULTI_SZ data: a null after each name and one more to end the list. "First" and
// "Other KSP" give 5 + 1 + 9 + 1 + 1 = 17 characters. The nulls are part of the string, so it must
// be passed on as an object; a bare pointer would seem to end at the first null.
std::u16string MultiString(std::initializer_list<std::u16string> names) {
  std::u16string value;
  for (const auto &name : names) value += name + u'\0';
  return value + u'\0';
}

TEST_F(OpenProviderTest, OnlyNamesListedInAliasesOpenExactly) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  // Loaded once, before the rows change Aliases, so the rows can differ only if the provider reads
  // the value at each open.
  Load();
  struct Case {
    const char *what;
    DWORD type;  // REG_NONE: the value is removed
    std::u16string aliases;
    const WCHAR *name;
    SECURITY_STATUS expected;
  };
  // The last two rows do contain the right name. They fail for the type and the size of the value,
  // and therefore with NTE_INTERNAL_ERROR, not with the code for a name that does not match.
  const Case cases[] = {
      {"own name", REG_MULTI_SZ, MultiString({kProviderName}), kProviderName, ERROR_SUCCESS},
      {"second alias", REG_MULTI_SZ, MultiString({u"First", u"Other KSP"}), u"Other KSP", ERROR_SUCCESS},
      {"own name unlisted", REG_MULTI_SZ, MultiString({u"Other KSP"}), kProviderName, NTE_INVALID_PARAMETER},
      {"letter case", REG_MULTI_SZ, MultiString({kProviderName}), u"TARVONIC KSP V1.0", NTE_INVALID_PARAMETER},
      {"prefix of an alias", REG_MULTI_SZ, MultiString({kProviderName}), u"Tarvonic KSP", NTE_INVALID_PARAMETER},
      {"aliases absent", REG_NONE, u"", kProviderName, NTE_INTERNAL_ERROR},
      {"aliases as REG_SZ", REG_SZ, std::u16string(kProviderName) + u'\0', kProviderName, NTE_INTERNAL_ERROR},
      {"aliases too long", REG_MULTI_SZ, MultiString({std::u16string(1100, u'A'), kProviderName}),
       kProviderName, NTE_INTERNAL_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.type == REG_NONE)
      DeleteValue(kRegistrationKey, u"Aliases");
    else
      SetRaw(kRegistrationKey, u"Aliases", c.type, c.aliases);
    NCRYPT_PROV_HANDLE handle = 0;
    // Plain Open(), because the loop frees each handle itself.
    EXPECT_EQ(Open(handle, 0, c.name), c.expected);
    if (c.expected != ERROR_SUCCESS) {
      EXPECT_EQ(handle, 0u);
      continue;
    }
    // "Name" reads back the name that was opened.
    WCHAR name[64] = {};
    DWORD length = 0;
    EXPECT_EQ(Ksp().GetProviderProperty(handle, u"Name", reinterpret_cast<PBYTE>(name), sizeof name,
                                        &length, 0),
              ERROR_SUCCESS);
    // For the second alias this is "Other KSP": the name reported is the one used to open, not a
    // fixed one.
    EXPECT_EQ(std::u16string(name), c.name);
    EXPECT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
  }
  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "NTE_INTERNAL_ERROR: OpenProvider::RegGetValue"));
  EXPECT_TRUE(Contains(
      lines, "NTE_INVALID_PARAMETER: pszProviderName does not match the registered provider name"));
}

TEST_F(OpenProviderTest, NoReaderAtAllFailsWhateverTheFlags) {
  Load();
  // With no reader there is nothing to offer in a dialog, so even an open without the silent flag
  // fails without showing one.
  ExpectOpenFails(0, NTE_FAIL, "NTE_FAIL: No slot found");
  ExpectOpenFails(NCRYPT_SILENT_FLAG, NTE_FAIL, "NTE_FAIL: No slot found");
  EXPECT_EQ(DialogsShown(), 0);
}

TEST_F(OpenProviderTest, NoTokenWithTheSilentFlagFailsWithoutADialog) {
  AddReader("Reader One");
  Load();
  ExpectOpenFails(NCRYPT_SILENT_FLAG, NTE_FAIL,
                  "NTE_FAIL: No active slot was found and NCRYPT_SILENT_FLAG is set");
  EXPECT_EQ(DialogsShown(), 0);
}

TEST_F(OpenProviderTest, TwoTokensWithTheSilentFlagTakeTheFirstSlot) {
  const CK_SLOT_ID first = AddReaderWithToken("Reader One", "TOKEN-1");
  AddReaderWithToken("Reader Two", "TOKEN-2");
  Load();
  // The flag rules out asking, so with two candidates the provider settles for the first and does
  // not fail.
  const NCRYPT_PROV_HANDLE handle = OpenOk(NCRYPT_SILENT_FLAG);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Record(handle).slotId, first);
  EXPECT_EQ(DialogsShown(), 0);
  EXPECT_TRUE(Contains(LogLines(),
                       "Multiple slots are detected but NCRYPT_SILENT_FLAG is set. Defaulting to first slot."));
}

TEST_F(OpenProviderTest, TwoTokensWithoutTheSilentFlagAskForTheReader) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  const CK_SLOT_ID second = AddReaderWithToken("Reader Two", "TOKEN-2");
  Load();
  // Picks the second reader on purpose: the first is what the silent default would take, so it
  // could not prove that the dialog's answer was used.
  UseScript("choose Reader Two\nok");
  const NCRYPT_PROV_HANDLE handle = OpenOk();
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(DialogsShown(), 1);
  EXPECT_EQ(Record(handle).slotId, second);
  EXPECT_EQ(ReaderOf(handle), "Reader Two");
  const auto lines = LogLines();
  // These lines come from looking into the empty cache, from the dialog, and from searching the
  // slot list for the chosen name. Their presence is checked, not their order.
  for (const char *line : {"Checking provider cache", "Provider not set", "Acquired Reader Two",
                           "Iterating through slot list", "Found slot: Reader One",
                           "Reader name acquired. Setting active slot to Reader Two",
                           "Loading Dialog", "Data Retrieved"})
    EXPECT_TRUE(Contains(lines, line)) << line;
}

TEST_F(OpenProviderTest, CancelledDialogHandsOutNothing) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  AddReaderWithToken("Reader Two", "TOKEN-2");
  Load();
  // No script is installed here, and a dialog without one ends as cancelled.
  ExpectOpenFails(0, ERROR_CANCELLED, "ERROR_CANCELLED: The operation was cancelled.");
  EXPECT_EQ(DialogsShown(), 1);
  EXPECT_TRUE(Contains(LogLines(), "Action was cancelled by the user"));
}

// One row per way of treating the cache between two opens. A dialogs value of 1 means that just
// the first open asked, 2 that both did.
struct CacheCase {
  const char *what;
  int between;  // 0 nothing, 1 PromptUser, 2 NotifyChangeKey
  bool cacheSwitchedOff;
  int dialogs;  // shown by the two opens together
};

std::ostream &operator<<(std::ostream &out, const CacheCase &c) { return out << c.what; }

class ProviderCacheTest : public OpenProviderTest,
                          public ::testing::WithParamInterface<CacheCase> {};

// The script stays installed for both opens, so a second dialog would choose Reader Two again. The
// slot is therefore the same in all rows, and it is the dialog count that tells a cached reader
// from a repeated question.
TEST_P(ProviderCacheTest, SecondOpenTakesTheCachedReaderUnlessSomethingCleared) {
  const CacheCase &c = GetParam();
  AddReaderWithToken("Reader One", "TOKEN-1");
  const CK_SLOT_ID second = AddReaderWithToken("Reader Two", "TOKEN-2");
  if (c.cacheSwitchedOff) SetDword(kSdkKey, u"dwUseProviderCache", 0);
  Load();
  UseScript("choose Reader Two\nok");
  const NCRYPT_PROV_HANDLE first = OpenOk();
  if (c.between == 1) {
    // Both calls report NTE_NOT_SUPPORTED and are made for their effect on the cache: this one
    // leaves it alone, while NotifyChangeKey clears it.
    EXPECT_EQ(Ksp().PromptUser(0, 0, nullptr, 0), NTE_NOT_SUPPORTED);
  } else if (c.between == 2) {
    EXPECT_EQ(Ksp().NotifyChangeKey(0, nullptr, 0), NTE_NOT_SUPPORTED);
  }
  const NCRYPT_PROV_HANDLE again = OpenOk();
  ASSERT_NE(first, 0u);
  ASSERT_NE(again, 0u);
  // The cache supplies the reader, not the handle: each open makes a record of its own, to be
  // freed separately.
  EXPECT_NE(first, again);
  EXPECT_EQ(Record(again).slotId, second);
  EXPECT_EQ(DialogsShown(), c.dialogs) << Transcript();
  // The line is logged when an open finds a cached provider, so it must be absent in the rows
  // where both opens ask.
  EXPECT_EQ(Contains(LogLines(), "Provider set"), c.dialogs == 1);
}

// The row names become part of the test names, so they hold letters only, as GoogleTest wants.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProviderCacheTest,
    ::testing::Values(CacheCase{"Kept", 0, false, 1}, CacheCase{"KeptByPromptUser", 1, false, 1},
                      CacheCase{"DroppedByNotifyChangeKey", 2, false, 2},
                      CacheCase{"SwitchedOff", 0, true, 2}),
    [](const ::testing::TestParamInfo<CacheCase> &info) { return info.param.what; });

TEST_F(OpenProviderTest, FreeingTheCachedProviderDropsTheCache) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  AddReaderWithToken("Reader Two", "TOKEN-2");
  Load();
  UseScript("choose Reader Two\nok");
  NCRYPT_PROV_HANDLE handle = 0;
  // Plain Open(), since the handle is freed on the next line and must not reach TearDown().
  ASSERT_EQ(Open(handle), ERROR_SUCCESS);
  ASSERT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
  // The record is gone: the next open must ask again rather than read it.
  OpenOk();
  EXPECT_EQ(DialogsShown(), 2);
}

// Script callback that puts a token into the reader while the dialog is still open. The context
// must point to the slot id and stay valid until the dialog ends.
void InsertTokenOnOk(const char *action, void *context) {
  // The callback also runs for the choose action; acting on ok alone inserts the token once, at
  // the last moment before the dialog closes.
  if (std::string(action) != "ok") return;
  auto *slot = static_cast<CK_SLOT_ID *>(context);
  // A free function cannot reach the fixture's Root(), so the device state is found through the
  // environment, where the variable has to be set.
  simtoken::StateStore(std::getenv("VELDA_SYSTEM_ROOT")).Update([&](simtoken::DeviceState &state) {
    simtoken::TokenSpec spec;
    spec.serial = "LATE-1";
    simtoken::InsertNewToken(state, *slot, spec);
  });
}

TEST_F(OpenProviderTest, WithoutTokensTheDialogIsShownAndACardInsertedMeanwhileIsFound) {
  CK_SLOT_ID slot = AddReader("Reader One");
  AddReader("Reader Two");
  Load();
  UseScript("choose Reader One\nok");
  // Without the silent flag the dialog is shown even when no reader holds a token. The chosen
  // reader is still empty afterwards, so the open fails.
  ExpectOpenFails(0, NTE_FAIL, "NTE_FAIL: No active slot was found");
  EXPECT_EQ(DialogsShown(), 1);

  // The same choice, but now the token arrives on ok. It is found only if the slots are looked at
  // again after the dialog.
  UseScript("choose Reader One\nok", InsertTokenOnOk, &slot);
  const NCRYPT_PROV_HANDLE handle = OpenOk();
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(Record(handle).slotId, slot);
}

TEST_F(OpenProviderTest, AReaderWithoutATokenCannotBeChosen) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  AddReaderWithToken("Reader Two", "TOKEN-2");
  AddReader("Reader Three");
  Load();
  // The two tokens bring up the dialog, and the script names the empty reader. The open has to
  // fail and must not fall back to a reader that has a token.
  UseScript("choose Reader Three\nok");
  ExpectOpenFails(0, NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: Selected reader not found.");
}

TEST_F(OpenProviderTest, AReaderWithANameLongerThan32BytesIsChosenAndKeptWhole) {
  // The two USB names share "Tarvonic Smart Card Reader Model", which is exactly 32 bytes, and
  // differ in their 41st and last. The German name has 30 characters, but its four umlauts take
  // two bytes each in UTF-8, which makes 34 bytes.
  const std::string cases[] = {
      "Tarvonic Smart Card Reader 0 Interface A",
      "Tarvonic Smart Card Reader No 12 Interface B",
      // Two readers that agree in their first 32 bytes: each opens its own token.
      "Tarvonic Smart Card Reader Model USB 0001",
      "Tarvonic Smart Card Reader Model USB 0002",
      // Fewer than 32 characters, more than 32 bytes.
      "Kartenleser f\u00FCr Chipkarten \u00E4\u00F6\u00FC",
  };
  AddReaderWithToken("Reader One", "TOKEN-0");
  std::vector<CK_SLOT_ID> slots;
  // Keeps slots[i] in step with cases[i]. Reader One has TOKEN-0, so the serials here run from
  // TOKEN-1 to TOKEN-5 and stay distinct.
  for (const std::string &reader : cases)
    slots.push_back(AddReaderWithToken(reader, "TOKEN-" + std::to_string(slots.size() + 1)));
  Load();
  // The later reader of each sharing pair first, so that a first-match-wins cut would fail.
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{2},
                              std::size_t{4}}) {
    SCOPED_TRACE(cases[i]);
    UseScript(("choose " + cases[i] + "\nok").c_str());
    NCRYPT_PROV_HANDLE handle = 0;
    ASSERT_EQ(Open(handle), ERROR_SUCCESS) << Transcript();
    EXPECT_EQ(Record(handle).slotId, slots[i]);
    EXPECT_EQ(ReaderOf(handle), cases[i]);
    // The cached provider's reader is found again, without a dialog.
    UseScript("cancel");
    // Taken after the new script is installed, because that restarts the count. A dialog would now
    // be cancelled and fail the open, so success has to come from the cache.
    const int dialogs = DialogsShown();
    NCRYPT_PROV_HANDLE again = 0;
    ASSERT_EQ(Open(again), ERROR_SUCCESS);
    EXPECT_EQ(DialogsShown(), dialogs);
    EXPECT_EQ(Record(again).slotId, slots[i]);
    EXPECT_EQ(Ksp().FreeProvider(again), ERROR_SUCCESS);
    // If the cache survived, the next round would get this reader again without being asked.
    EXPECT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);  // also drops the cache
  }
}

struct FaultCase {
  const char *function;
  const char *message;
};

std::ostream &operator<<(std::ostream &out, const FaultCase &c) { return out << c.function; }

class OpenProviderFaultTest : public OpenProviderTest,
                              public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OpenProviderFaultTest, AFailedModuleCallEndsTheOpenAndReleasesEverything) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  Load();
  // Armed after Load(), so that it strikes the open and not the attach. It fails one call, which
  // leaves the second open below undisturbed.
  InjectFault(GetParam().function, 1, CKR_DEVICE_ERROR);
  ExpectOpenFails(0, NTE_INTERNAL_ERROR, GetParam().message);
  // Nothing is left over: the next open works and no session stayed open.
  const NCRYPT_PROV_HANDLE handle = OpenOk();
  EXPECT_NE(handle, 0u);
}

// The three faults share one status, so the message is what tells which call failed. The name
// function drops the leading "C_", giving "GetSlotList" and so on, because GoogleTest names should
// not contain underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenProviderFaultTest,
    ::testing::Values(FaultCase{"C_GetSlotList", "NTE_INTERNAL_ERROR: C_GetSlotList failed"},
                      FaultCase{"C_GetSlotInfo", "NTE_INTERNAL_ERROR: GetSlotInfo failed"},
                      FaultCase{"C_OpenSession", "NTE_INTERNAL_ERROR: Error in opening PKCS#11 session"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.function).substr(2); });

}  // namespace
}  // namespace ksptest
