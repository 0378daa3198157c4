// The entry points' handle checks, the provider cache flag they clear, FreeBuffer,
// FreeProvider and the five that answer "not supported".
#include "provider_fixture.h"

#include "ksp_records.h"
#include "veldpkcs11/veldsim_control.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>

namespace ksptest {
namespace {

using velstor::VELDAKSP_KEY;
using velstor::VELDAKSP_PROVIDER;

// A record that passes the key handle check.
std::unique_ptr<VELDAKSP_KEY> FakeKey() {
  // make_unique zeroes the record, so everything but the length and the tag is 0 or null. The tag
  // is four characters without a terminating NUL.
  auto key = std::make_unique<VELDAKSP_KEY>();
  key->cbLength = sizeof(VELDAKSP_KEY);
  std::memcpy(key->dwMagic, "RSA1", 4);
  return key;
}

// The handle is just the record's address: it owns nothing and is valid only while the record
// lives.
NCRYPT_KEY_HANDLE HandleOf(const VELDAKSP_KEY &key) {
  return reinterpret_cast<NCRYPT_KEY_HANDLE>(&key);
}

class EntryPointTest : public ProviderTest {
 protected:
  // Logging is turned on here, before the tests load the provider, because they compare what the
  // entry points write.
  void SetUp() override {
    ProviderTest::SetUp();
    EnableLog();
  }
  // The frame lines from the entry line to the end of its closing banner.
  std::vector<std::string> Frame(const std::string &entryLine) const {
    return FrameStartingAt(LogLines(), entryLine);
  }
};

// One row of the table below. The first of the lines also serves as the search key for the frame
// in the log.
struct NotSupportedCase {
  const char *name;
  std::function<SECURITY_STATUS(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE &)> call;
  std::vector<std::string> lines;  // between the banners
};

TEST_F(EntryPointTest, FiveEntryPointsAnswerNotSupportedWithTheirOwnLines) {
  Load();
  // The texts differ on purpose: PromptUser logs its bare name on entry and exit, and
  // SecretAgreement leaves the status out of its exit line. Each list must match the log word for
  // word, down to the full stop.
  const NotSupportedCase cases[] = {
      {"PromptUser", [](auto &t) { return t.PromptUser(0, 0, nullptr, 0); },
       {"VELDAKSPPromptUser", "NTE_NOT_SUPPORTED: PromptUser is not supported", "VELDAKSPPromptUser"}},
      {"NotifyChangeKey", [](auto &t) { return t.NotifyChangeKey(0, nullptr, 0); },
       {"VELDAKSPNotifyChangeKey - Entry", "NTE_NOT_SUPPORTED: NotifyChangeKey is not supported",
        "VELDAKSPNotifyChangeKey - Exit: 0x80090029"}},
      {"SecretAgreement", [](auto &t) { return t.SecretAgreement(0, 0, 0, nullptr, 0); },
       {"VELDAKSPSecretAgreement - Entry", "NTE_NOT_SUPPORTED: SecretAgreement is not supported",
        "VELDAKSPSecretAgreement - Exit"}},
      {"DeriveKey", [](auto &t) { return t.DeriveKey(0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0); },
       {"VELDAKSPDeriveKey - Entry",
        "NTE_NOT_SUPPORTED: This version of VELDA KSP does not support key derivation.",
        "VELDAKSPDeriveKey - Exit: 0x80090029"}},
      {"FreeSecret", [](auto &t) { return t.FreeSecret(0, 0); },
       {"VELDAKSPFreeSecret - Entry", "NTE_NOT_SUPPORTED: FreeSecret is not supported.",
        "VELDAKSPFreeSecret - Exit: 0x80090029"}},
  };
  for (const NotSupportedCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(Ksp()), NTE_NOT_SUPPORTED);
    std::vector<std::string> expected = c.lines;
    // The frame begins after the opening banner but includes the closing one and two blank lines,
    // so these are added to the lines of the row.
    expected.insert(expected.end(), {kBanner, "", ""});
    EXPECT_EQ(Frame(c.lines.front()), expected);
  }
}

TEST_F(EntryPointTest, FreeBufferOfNullSucceeds) {
  Load();
  EXPECT_EQ(Ksp().FreeBuffer(nullptr), ERROR_SUCCESS);
  const std::vector<std::string> expected = {"VELDAKSPFreeBuffer - Entry", "pvInput: 0x00000000",
                                             "VELDAKSPFreeBuffer - Exit: 0x00000000", kBanner, "", ""};
  EXPECT_EQ(Frame("VELDAKSPFreeBuffer - Entry"), expected);
}

// Opens one provider per test. Nothing here frees the handle, so each test does that itself,
// usually as its last step.
class OpenedProviderTest : public EntryPointTest {
 protected:
  void SetUp() override {
    EntryPointTest::SetUp();
    AddReaderWithToken("Reader One", "TOKEN-1");
    Load();
    // A failed ASSERT in SetUp keeps the test body from running with a null handle.
    ASSERT_EQ(Open(handle_), ERROR_SUCCESS);
  }
  NCRYPT_PROV_HANDLE handle_ = 0;
};

TEST_F(OpenedProviderTest, SwappedForgedOrDamagedHandlesFailTheHandleChecks) {
  const auto key = FakeKey();
  // Both handle types are plain integers, so the compiler does not notice a swap and only the
  // check at run time can.
  const NCRYPT_PROV_HANDLE keyAsProvider = HandleOf(*key);
  const NCRYPT_KEY_HANDLE providerAsKey = handle_;
  DWORD length = 0;
  EXPECT_EQ(Ksp().GetProviderProperty(keyAsProvider, u"Name", nullptr, 0, &length, 0),
            NTE_INVALID_HANDLE);
  EXPECT_EQ(Ksp().GetKeyProperty(handle_, providerAsKey, u"Name", nullptr, 0, &length, 0),
            NTE_INVALID_HANDLE);
  EXPECT_TRUE(Contains(LogLines(), "NTE_INVALID_HANDLE: Invalid key handle, pKey is NULL"));
  // A record that looks right but was never handed out is no key of this process.
  EXPECT_EQ(Ksp().GetKeyProperty(handle_, HandleOf(*key), u"Name", nullptr, 0, &length, 0),
            NTE_INVALID_HANDLE);
  // Nor is a copy of a live provider record.
  auto copy = std::make_unique<VELDAKSP_PROVIDER>();
  *copy = *reinterpret_cast<const VELDAKSP_PROVIDER *>(handle_);
  // The copy has the right length and tag and differs only in its address, so the check must also
  // know which records were handed out.
  EXPECT_EQ(Ksp().IsAlgSupported(reinterpret_cast<NCRYPT_PROV_HANDLE>(copy.get()), u"RSA", 0),
            NTE_INVALID_HANDLE);

  // A live record too short for its kind, though tagged right.
  auto &record = *reinterpret_cast<VELDAKSP_PROVIDER *>(handle_);
  // One byte short is enough to be refused. The record is changed in place, so its address and tag
  // stay valid and the length alone decides.
  record.cbLength = sizeof(VELDAKSP_PROVIDER) - 1;
  EXPECT_EQ(Ksp().IsAlgSupported(handle_, u"RSA", 0), NTE_INVALID_HANDLE);
  // Restoring the length makes the same handle work again, which also lets FreeProvider accept it
  // below.
  record.cbLength = sizeof(VELDAKSP_PROVIDER);
  EXPECT_EQ(Ksp().IsAlgSupported(handle_, u"RSA", 0), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(handle_), ERROR_SUCCESS);
}

TEST_F(OpenedProviderTest, EveryHandleTakingEntryPointRefusesANullHandle) {
  const auto key = FakeKey();
  // This key record was never handed out. That does not matter here, because it is only passed
  // together with a null provider handle, which is reason enough to refuse.
  const NCRYPT_KEY_HANDLE k = HandleOf(*key);
  const NCRYPT_PROV_HANDLE p = handle_;
  DWORD length = 0;
  BYTE byte = 0;
  NCRYPT_KEY_HANDLE out = 0;
  NCryptKeyName *name = nullptr;
  void *state = nullptr;
  DWORD count = 0;
  NCryptAlgorithmName *algorithms = nullptr;
  using Call = std::function<SECURITY_STATUS(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE)>;
  const auto &t = Ksp();
  // The flag says whether the call takes a key handle as its subject. ImportKey has a key handle
  // parameter too, but it may be 0 there, so its flag is false.
  const std::tuple<const char *, bool, Call> calls[] = {
      {"OpenKey", false, [&](auto h, auto) { return t.OpenKey(h, &out, u"k", 0, 0); }},
      {"CreatePersistedKey", false, [&](auto h, auto) { return t.CreatePersistedKey(h, &out, u"RSA", u"k", 0, 0); }},
      {"GetProviderProperty", false, [&](auto h, auto) { return t.GetProviderProperty(h, u"Name", nullptr, 0, &length, 0); }},
      {"GetKeyProperty", true, [&](auto h, auto kh) { return t.GetKeyProperty(h, kh, u"Name", nullptr, 0, &length, 0); }},
      {"SetProviderProperty", false, [&](auto h, auto) { return t.SetProviderProperty(h, u"Use Context", &byte, 1, 0); }},
      {"SetKeyProperty", true, [&](auto h, auto kh) { return t.SetKeyProperty(h, kh, u"Length", &byte, 1, 0); }},
      {"FinalizeKey", true, [&](auto h, auto kh) { return t.FinalizeKey(h, kh, 0); }},
      {"DeleteKey", true, [&](auto h, auto kh) { return t.DeleteKey(h, kh, 0); }},
      {"FreeKey", true, [&](auto h, auto kh) { return t.FreeKey(h, kh); }},
      {"Encrypt", true, [&](auto h, auto kh) { return t.Encrypt(h, kh, &byte, 1, nullptr, nullptr, 0, &length, 0); }},
      {"Decrypt", true, [&](auto h, auto kh) { return t.Decrypt(h, kh, &byte, 1, nullptr, nullptr, 0, &length, 0); }},
      {"IsAlgSupported", false, [&](auto h, auto) { return t.IsAlgSupported(h, u"RSA", 0); }},
      {"EnumAlgorithms", false, [&](auto h, auto) { return t.EnumAlgorithms(h, 0, &count, &algorithms, 0); }},
      {"EnumKeys", false, [&](auto h, auto) { return t.EnumKeys(h, nullptr, &name, &state, 0); }},
      {"ImportKey", false, [&](auto h, auto) { return t.ImportKey(h, 0, u"RSAPUBLICBLOB", nullptr, &out, &byte, 1, 0); }},
      {"ExportKey", true, [&](auto h, auto kh) { return t.ExportKey(h, kh, 0, u"RSAPUBLICBLOB", nullptr, nullptr, 0, &length, 0); }},
      {"SignHash", true, [&](auto h, auto kh) { return t.SignHash(h, kh, nullptr, &byte, 1, nullptr, 0, &length, 0); }},
      {"VerifySignature", true, [&](auto h, auto kh) { return t.VerifySignature(h, kh, nullptr, &byte, 1, &byte, 1, 0); }},
  };
  for (const auto &[what, takesKey, call] : calls) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(0, k), NTE_INVALID_HANDLE);
    // With a valid provider, only the null key is left to cause the error. Calls without a key
    // would simply do their work here, so they are left out.
    if (takesKey) {
      EXPECT_EQ(call(p, 0), NTE_INVALID_HANDLE) << "with a valid provider handle";
    }
  }
  // Tested outside the table because it has its own log text and because a call with the valid
  // handle would end that handle.
  EXPECT_EQ(t.FreeProvider(0), NTE_INVALID_HANDLE);
  EXPECT_TRUE(Contains(LogLines(), "NTE_INVALID_HANDLE: pProvider is NULL"));
  EXPECT_EQ(t.FreeProvider(p), ERROR_SUCCESS);
  // The refused EnumAlgorithms call left its outputs alone.
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(algorithms, nullptr);
}

TEST_F(OpenedProviderTest, PointersAreTracedWithTheirLow32Bits) {
  DWORD length = 0;
  // The value needs more than 32 bits: of 0x123456789A the trace keeps 0x3456789A. Nothing is
  // there to write to, which is fine because the property name is null and the call is refused
  // first.
  auto *high = reinterpret_cast<PBYTE>(std::uintptr_t{0x123456789A});
  EXPECT_EQ(Ksp().GetProviderProperty(handle_, nullptr, high, 0, &length, 0), NTE_INVALID_PARAMETER);
  EXPECT_TRUE(Contains(LogLines(), "pbOutput     : 0x3456789A"));
  EXPECT_TRUE(Contains(LogLines(), "cbOutput     : 0x00000000"));
  EXPECT_EQ(Ksp().FreeProvider(handle_), ERROR_SUCCESS);
}

TEST_F(OpenedProviderTest, FreeProviderReleasesEverythingInOrder) {
  // Gives the provider a context, so that the step deleting it has something to release.
  const WCHAR context[] = u"ctx";
  ASSERT_EQ(Ksp().SetProviderProperty(handle_, u"Use Context",
                                      reinterpret_cast<PBYTE>(const_cast<WCHAR *>(context)),
                                      sizeof context, 0),
            ERROR_SUCCESS);
  ASSERT_EQ(Ksp().FreeProvider(handle_), ERROR_SUCCESS);
  const std::vector<std::string> frame = Frame("VELDAKSPFreeProvider - Entry");
  // The slice below takes elements 2 to 8, so a shorter frame must stop the test before the
  // iterators run past its end.
  ASSERT_GE(frame.size(), 9u);
  // Leaves out the entry line and the one after it, and takes the six release steps and the exit
  // line. Comparing them as one list checks their order as well.
  const std::vector<std::string> steps(frame.begin() + 2, frame.begin() + 9);
  EXPECT_EQ(steps, (std::vector<std::string>{"Deleting PIN cache", "Deleting key object list",
                                             "Deleting KSP name", "Deleting provider context",
                                             "Deleting reader name", "Closing cryptographic session",
                                             "VELDAKSPFreeProvider - Exit: 0x00000000"}));
}

TEST_F(OpenedProviderTest, FailedCloseSessionKeepsTheHandleForASecondFree) {
  // The fault hits the close made by the first FreeProvider; the second one gets through.
  InjectFault("C_CloseSession", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(Ksp().FreeProvider(handle_), NTE_INTERNAL_ERROR);
  EXPECT_TRUE(Contains(LogLines(), "NTE_INTERNAL_ERROR: An internal error occured"));
  // The record is still a provider handle, with its released members cleared.
  const auto &record = *reinterpret_cast<const VELDAKSP_PROVIDER *>(handle_);
  // Reading the record is valid only because the failed free kept it. After a successful one this
  // would be freed memory.
  EXPECT_EQ(std::memcmp(record.dwMagic, "VELD", 4), 0);
  EXPECT_EQ(record.pszName, nullptr);
  EXPECT_EQ(record.pszReaderName, nullptr);
  // The handle still passes its check; its released name is not read.
  WCHAR name[32] = {};
  // Asks once for the length only and once for the text, since both would need the released name.
  for (PBYTE output : {static_cast<PBYTE>(nullptr), reinterpret_cast<PBYTE>(name)}) {
    // A value no real length would have, so the 0 checked below must have been written by the
    // failing call.
    DWORD length = 0xEEEEEEEE;
    EXPECT_EQ(Ksp().GetProviderProperty(handle_, u"Name", output, sizeof name, &length, 0),
              NTE_INTERNAL_ERROR);
    EXPECT_EQ(length, 0u);
  }
  EXPECT_EQ(Ksp().FreeProvider(handle_), ERROR_SUCCESS);

  // The journal records the failed close as well as the successful one, so two entries show that
  // the second free really tried again and did not just report success.
  std::size_t closes = 0;
  const auto size = ModuleControl<decltype(&veldsim_journal_size)>("veldsim_journal_size")();
  const auto entryAt = ModuleControl<decltype(&veldsim_journal_entry_at)>("veldsim_journal_entry_at");
  for (std::size_t i = 0; i < size; ++i) {
    veldsim_journal_entry entry{};
    ASSERT_EQ(entryAt(i, &entry), CKR_OK);
    if (std::string(entry.function) == "C_CloseSession") ++closes;
  }
  EXPECT_EQ(closes, 2u);
}

// Every entry point but OpenProvider, PromptUser, FreeSecret and GetKeyStorageInterface
// clears the cached provider, so the open after it asks for the reader again.
TEST_F(EntryPointTest, EntryPointsThatClearTheProviderCache) {
  // With two readers an open has to ask which one to use, unless the provider is cached. The
  // number of dialogs thus shows from outside whether the cache was cleared.
  AddReaderWithToken("Reader One", "TOKEN-1");
  AddReaderWithToken("Reader Two", "TOKEN-2");
  Load();
  UseScript("choose Reader Two\nok");
  const auto &t = Ksp();
  // This one is an export of the library and not a member of the function table, so it is looked
  // up by name.
  const auto getInterface =
      reinterpret_cast<GetKeyStorageInterfaceFn>(provider_.Symbol("GetKeyStorageInterface"));
  DWORD length = 0;
  NCRYPT_KEY_HANDLE key = 0;
  using Call = std::function<void(NCRYPT_PROV_HANDLE)>;
  // The results of the calls are ignored, because clearing does not depend on success: SignHash
  // with null handles is refused and must still clear the cache.
  const std::tuple<const char *, bool, Call> cases[] = {
      {"PromptUser", false, [&](auto) { t.PromptUser(0, 0, nullptr, 0); }},
      {"FreeSecret", false, [&](auto) { t.FreeSecret(0, 0); }},
      {"GetKeyStorageInterface", false, [&](auto) {
         NCRYPT_KEY_STORAGE_FUNCTION_TABLE *table = nullptr;
         getInterface(kProviderName, &table, 0);
       }},
      {"NotifyChangeKey", true, [&](auto) { t.NotifyChangeKey(0, nullptr, 0); }},
      {"SecretAgreement", true, [&](auto) { t.SecretAgreement(0, 0, 0, nullptr, 0); }},
      {"DeriveKey", true, [&](auto) { t.DeriveKey(0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0); }},
      {"FreeBuffer", true, [&](auto) { t.FreeBuffer(nullptr); }},
      {"GetProviderProperty", true, [&](auto h) { t.GetProviderProperty(h, u"Name", nullptr, 0, &length, 0); }},
      {"IsAlgSupported", true, [&](auto h) { t.IsAlgSupported(h, u"RSA", 0); }},
      {"OpenKey", true, [&](auto h) { t.OpenKey(h, &key, u"k", 0, 0); }},
      {"SignHash with a bad handle", true, [&](auto) { t.SignHash(0, 0, nullptr, nullptr, 0, nullptr, 0, nullptr, 0); }},
  };
  for (const auto &[what, clears, call] : cases) {
    SCOPED_TRACE(what);
    NCRYPT_PROV_HANDLE first = 0;
    NCRYPT_PROV_HANDLE second = 0;
    ASSERT_EQ(Open(first), ERROR_SUCCESS);
    // Counted after the first open, so a dialog shown by that one does not matter. What remains is
    // the dialog of the second open: one if the call cleared the cache, none if it did not.
    const int before = DialogsShown();
    call(first);
    ASSERT_EQ(Open(second), ERROR_SUCCESS);
    EXPECT_EQ(DialogsShown() - before, clears ? 1 : 0);
    // Both opens are freed on their own, also when the second was answered from the cache. As
    // FreeProvider clears the cache too, the next row does not inherit it.
    EXPECT_EQ(t.FreeProvider(second), ERROR_SUCCESS);
    EXPECT_EQ(t.FreeProvider(first), ERROR_SUCCESS);
  }
}

}  // namespace
}  // namespace ksptest
