// Loading the provider through the router: registration, DllMain, the function table.
#include "provider_fixture.h"

#include "platform/registry.h"
#include "platform/wide_text.h"
#include "veldpkcs11/veldsim_control.h"

#include <dlfcn.h>

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace ksptest {
namespace {

using LoadingTest = ProviderTest;

// Loads the provider library through the router, or calls its exported GetKeyStorageInterface
// directly, and checks the function table that comes back. The names below stand in slot order,
// and the first test pairs them with TableEntry() to compare each slot with the export of that
// name. Later tests cover refused names, unusable registrations, a module that fails or is already
// initialised, and handles used during process exit or after the router's Reset(). Registry
// changes and injected faults come before the open they are meant to affect.
const char *const kTableOrder[] = {
    "VELDAKSPOpenProvider",        "VELDAKSPOpenKey",          "VELDAKSPCreatePersistedKey",
    "VELDAKSPGetProviderProperty", "VELDAKSPGetKeyProperty",   "VELDAKSPSetProviderProperty",
    "VELDAKSPSetKeyProperty",      "VELDAKSPFinalizeKey",      "VELDAKSPDeleteKey",
    "VELDAKSPFreeProvider",        "VELDAKSPFreeKey",          "VELDAKSPFreeBuffer",
    "VELDAKSPEncrypt",             "VELDAKSPDecrypt",          "VELDAKSPIsAlgSupported",
    "VELDAKSPEnumAlgorithms",      "VELDAKSPEnumKeys",         "VELDAKSPImportKey",
    "VELDAKSPExportKey",           "VELDAKSPSignHash",         "VELDAKSPVerifySignature",
    "VELDAKSPPromptUser",          "VELDAKSPNotifyChangeKey",  "VELDAKSPSecretAgreement",
    "VELDAKSPDeriveKey",           "VELDAKSPFreeSecret",
};

// Reads a slot by its byte offset, so the order is checked without relying on member names.
// Position 0 is OpenProvider; position 2 lies 16 bytes further with 8-byte pointers and must hold
// VELDAKSPCreatePersistedKey. The position is not checked here, so callers must stay below 26.
void *TableEntry(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE &table, std::size_t position) {
  void *entry = nullptr;
  std::memcpy(&entry,
              reinterpret_cast<const char *>(&table) +
                  offsetof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE, OpenProvider) +
                  position * sizeof(void *),
              sizeof entry);
  return entry;
}

TEST_F(LoadingTest, TableHoldsTheTwentySixExportsInInterfaceOrder) {
  Load();
  EXPECT_EQ(Ksp().Version.MajorVersion, 1);
  EXPECT_EQ(Ksp().Version.MinorVersion, 0);
  // Eight bytes and 26 pointers make 216 bytes with 8-byte pointers. A slot added or removed stops
  // the build here, before the loop could miss it or read past the end.
  static_assert(sizeof(NCRYPT_KEY_STORAGE_FUNCTION_TABLE) == 8 + 26 * sizeof(void *));
  for (std::size_t position = 0; position < std::size(kTableOrder); ++position) {
    SCOPED_TRACE(kTableOrder[position]);
    void *exported = provider_.Symbol(kTableOrder[position]);
    // Checked before the comparison, because a missing export and an empty slot are both null and
    // would compare equal.
    ASSERT_NE(exported, nullptr);
    EXPECT_EQ(TableEntry(Ksp(), position), exported);
  }
  // The loop goes by position alone; these two go by member name, for positions 11 and 25, and so
  // tie the declared members to the same order.
  EXPECT_EQ(reinterpret_cast<void *>(Ksp().FreeBuffer), provider_.Symbol("VELDAKSPFreeBuffer"));
  EXPECT_EQ(reinterpret_cast<void *>(Ksp().FreeSecret), provider_.Symbol("VELDAKSPFreeSecret"));
  EXPECT_NE(provider_.Symbol("DllMain"), nullptr);
}

TEST_F(LoadingTest, GetKeyStorageInterfaceHandsOutTheSameTableEveryTime) {
  Load();
  const auto get =
      reinterpret_cast<GetKeyStorageInterfaceFn>(provider_.Symbol("GetKeyStorageInterface"));
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE *first = nullptr;
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE *second = nullptr;
  ASSERT_EQ(get(kProviderName, &first, 0), ERROR_SUCCESS);
  // The second call sets all the flag bits and must still succeed with the same pointer.
  ASSERT_EQ(get(kProviderName, &second, 0xFFFFFFFF), ERROR_SUCCESS);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, provider_.Table());
}

TEST_F(LoadingTest, GetKeyStorageInterfaceRefusesWrongArguments) {
  Load();
  const auto get =
      reinterpret_cast<GetKeyStorageInterfaceFn>(provider_.Symbol("GetKeyStorageInterface"));
  // A marker address that is compared but never dereferenced. Finding it unchanged after the call
  // shows that a refusal does not write to the out parameter.
  auto *untouched = reinterpret_cast<NCRYPT_KEY_STORAGE_FUNCTION_TABLE *>(0x1);
  struct Case {
    const WCHAR *name;
    bool withTable;
    NTSTATUS expected;
  };
  // The last three names differ in letter case, by a trailing blank and by a missing last
  // character, so neither a caseless nor a prefix comparison would pass.
  const Case cases[] = {
      {kProviderName, false, NTE_INTERNAL_ERROR},
      {nullptr, false, NTE_INTERNAL_ERROR},  // the table pointer is checked first
      {nullptr, true, STATUS_INVALID_PARAMETER},
      {u"tarvonic ksp v1.0", true, STATUS_INVALID_PARAMETER},
      {u"Tarvonic KSP v1.0 ", true, STATUS_INVALID_PARAMETER},
      {u"Tarvonic KSP v1.", true, STATUS_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? platform::Utf16ToUtf8(c.name) : "NULL");
    NCRYPT_KEY_STORAGE_FUNCTION_TABLE *table = untouched;
    EXPECT_EQ(get(c.name, c.withTable ? &table : nullptr, 0), c.expected);
    EXPECT_EQ(table, untouched);
  }
}

TEST_F(LoadingTest, RouterFindsTheRegistrationWithoutCaseButTheProviderChecksTheName) {
  platform::LoadedProvider loaded;
  // The router finds the key; the provider's own check refuses the spelling.
  EXPECT_EQ(platform::OpenKeyStorageProvider(u"TARVONIC KSP V1.0", loaded),
            STATUS_INVALID_PARAMETER);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(platform::OpenKeyStorageProvider(u"Unknown KSP", loaded), NTE_BAD_PROVIDER);
  EXPECT_EQ(platform::OpenKeyStorageProvider(u"", loaded), NTE_INVALID_PARAMETER);
  EXPECT_EQ(platform::OpenKeyStorageProvider(nullptr, loaded), NTE_INVALID_PARAMETER);
  // A name with a backslash is refused as malformed; it does not count as merely unknown, which
  // would give NTE_BAD_PROVIDER.
  EXPECT_EQ(platform::OpenKeyStorageProvider(u"Tarvonic KSP v1.0\\..", loaded),
            NTE_INVALID_PARAMETER);
  EXPECT_FALSE(loaded);
}

TEST_F(LoadingTest, RouterNeedsALibraryWithTheProviderExports) {
  platform::LoadedProvider loaded;
  // Without Image the registration itself is unusable; an Image that leads to no provider library
  // gives a different code below.
  DeleteValue(kRegistrationKey, u"Image");
  EXPECT_EQ(platform::OpenKeyStorageProvider(kProviderName, loaded), NTE_BAD_PROVIDER);
  SetString(kRegistrationKey, u"Image", Wide(Root() + "/missing/libvelstor.so"));
  EXPECT_EQ(platform::OpenKeyStorageProvider(kProviderName, loaded), NTE_PROV_DLL_NOT_FOUND);
  SetString(kRegistrationKey, u"Image", Wide(VELDSIM_MODULE_PATH));  // a library, not a provider
  EXPECT_EQ(platform::OpenKeyStorageProvider(kProviderName, loaded), NTE_PROV_DLL_NOT_FOUND);
  EXPECT_FALSE(loaded);
}

TEST_F(LoadingTest, ModuleThatCannotBeInitialisedFailsTheAttachAndALaterLoadSucceeds) {
  // Armed before the open because the library calls C_Initialize while it attaches. The fault
  // strikes once, so the Load() below gets through the same call.
  InjectFault("C_Initialize", 1, CKR_GENERAL_ERROR);
  EXPECT_EQ(platform::OpenKeyStorageProvider(kProviderName, provider_), NTE_PROVIDER_DLL_FAIL);
  EXPECT_FALSE(provider_);
  EXPECT_NE(DebugOutput().find("Failed to intialize PKCS middleware."), std::string::npos);

  // The failed attach left nothing behind: the next load builds everything again.
  Load();
  AddReaderWithToken("Reader One", "TOKEN-1");
  NCRYPT_PROV_HANDLE handle = 0;
  ASSERT_EQ(Open(handle), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
}

TEST_F(LoadingTest, ModuleAlreadyInitialisedByAnotherComponentCountsAsSuccess) {
  CK_FUNCTION_LIST *list = nullptr;
  ASSERT_EQ(ModuleControl<CK_C_GetFunctionList>("C_GetFunctionList")(&list), CKR_OK);
  // Puts the module into its initialised state before the provider attaches, so the provider's own
  // call comes second.
  ASSERT_EQ(list->C_Initialize(nullptr), CKR_OK);
  Load();
  AddReaderWithToken("Reader One", "TOKEN-1");
  NCRYPT_PROV_HANDLE handle = 0;
  ASSERT_EQ(Open(handle), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
  EXPECT_NE(DebugOutput().find("PKCS#11 library initialized successfully"), std::string::npos);
  // The provider's own C_Initialize reached this same instance and was told so.
  std::vector<CK_RV> initializeResults;
  const auto size = ModuleControl<decltype(&veldsim_journal_size)>("veldsim_journal_size")();
  const auto entryAt = ModuleControl<decltype(&veldsim_journal_entry_at)>("veldsim_journal_entry_at");
  for (std::size_t i = 0; i < size; ++i) {
    veldsim_journal_entry entry{};
    ASSERT_EQ(entryAt(i, &entry), CKR_OK);
    if (std::string(entry.function) == "C_Initialize") initializeResults.push_back(entry.rv);
  }
  // Two entries in this order: the test's call, then the provider's. A single entry would mean
  // that the provider made no call or reached another instance of the module.
  EXPECT_EQ(initializeResults, (std::vector<CK_RV>{CKR_OK, CKR_CRYPTOKI_ALREADY_INITIALIZED}));
}

// An application whose own clean-up at exit frees its provider handle.
const NCRYPT_KEY_STORAGE_FUNCTION_TABLE *exitTable = nullptr;
// Kept in globals because an atexit handler takes no arguments; the child process fills both
// before it exits.
NCRYPT_PROV_HANDLE exitHandle = 0;

// Turns the result of FreeProvider into the exit code: 0 for success, 3 for failure. It uses _exit
// because std::exit must not be called again from a handler. The test body uses 2 for a failed
// open, and its final 1 survives only if this handler does not run.
void FreeProviderAtExit() {
  ::_exit(exitTable->FreeProvider(exitHandle) == ERROR_SUCCESS ? 0 : 3);
}

TEST_F(LoadingTest, EntryPointsStillWorkWhileTheProcessExits) {
  AddReaderWithToken("Reader One", "TOKEN-1");
  CK_FUNCTION_LIST *module = nullptr;
  ASSERT_EQ(ModuleControl<CK_C_GetFunctionList>("C_GetFunctionList")(&module), CKR_OK);
  EXPECT_EXIT(
      {
        // The simulated module builds its state on first use: build it now, so that it
        // outlives the handler below (its result is of no interest).
        CK_ULONG count = 0;
        module->C_GetSlotList(CK_FALSE, nullptr, &count);
        // Registered before the library loads, so it runs after the library's own clean-up.
        std::atexit(FreeProviderAtExit);
        Load();
        exitTable = provider_.Table();
        if (!exitTable || Open(exitHandle) != ERROR_SUCCESS) ::_exit(2);
        std::exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(LoadingTest, LibraryStaysAttachedAcrossUnloadsOfTheRouter) {
  Load();
  AddReaderWithToken("Reader One", "TOKEN-1");
  NCRYPT_PROV_HANDLE handle = 0;
  ASSERT_EQ(Open(handle), ERROR_SUCCESS);
  // Kept only to compare addresses after the second load.
  const auto *table = provider_.Table();
  provider_.Reset();

  // A second open of the library attaches again without building a second module loader.
  Load();
  EXPECT_EQ(provider_.Table(), table);
  EXPECT_EQ(Ksp().FreeProvider(handle), ERROR_SUCCESS);
  std::ifstream in(Root() + "/debug-output.txt");
  // The extra parentheses around the first iterator keep this line from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t loads = 0;
  // Counts the message over both loads, resuming one character after each hit. A count of 2 would
  // mean that the second attach built the loader again.
  for (auto at = text.find("PKCS#11 library loaded successfully"); at != std::string::npos;
       at = text.find("PKCS#11 library loaded successfully", at + 1))
    ++loads;
  EXPECT_EQ(loads, 1u);
}

}  // namespace
}  // namespace ksptest
