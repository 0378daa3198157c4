/*
 * Gives each test its own temporary system root, and helpers that change what the provider sees
 * and read back what it did. SetUp creates the root, publishes it through environment variables,
 * runs the simulator's setup on it and then loads the simulated module. Readers and tokens are
 * changed through the state store under that root, while faults and the journal are reached by
 * symbol lookup in the module. Load opens the provider and must come before the function table,
 * the dialog script or the transcript is used, because these are reached through the loaded
 * provider. TearDown lets go of the provider first, then of the module, and removes the root last.
 */
#include "provider_fixture.h"

#include "dialogs/dialog_hooks.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "platform/wide_text.h"
#include "simtoken/devices.h"
#include "veldpkcs11/veldsim_control.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace ksptest {

namespace {

// A file that does not exist gives an empty string and no error, so a log that was never written
// reads as having no lines.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty lines in the middle are kept, but a final newline adds none: "a\n\nb\n" gives "a", "" and
// "b".
std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Makes one shell word. A single quote cannot stand inside single quotes, so each one closes the
// quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quote(const std::string &word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

platform::RegistryKey WritableKey(const WCHAR *key) {
  platform::RegistryKey opened(HKEY_LOCAL_MACHINE, key, KEY_SET_VALUE | KEY_WOW64_64KEY);
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(opened) << "registry key not open: " << opened.Status();
  return opened;
}

}  // namespace

std::u16string Wide(const std::string &utf8) { return platform::Utf8ToUtf16(utf8); }

void ProviderTest::SetUp() {
  // mkdtemp overwrites the six X in place, so this has to be a writable array, and root_ is copied
  // from it only after the call.
  char pattern[] = "/tmp/velstor-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  root_ = pattern;
  ::setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1);
  ::setenv("VELDA_DEBUG_OUTPUT", (root_ + "/debug-output.txt").c_str(), 1);
  const std::string command =
      Quote(VELDA_SIM_PATH) + " --root " + Quote(root_) + " setup > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // The dynamic loader hands out one instance per library, with a count of its users. Faults set
  // through this handle therefore act on the module that the provider calls.
  module_ = dlopen(VELDSIM_MODULE_PATH, RTLD_NOW);
  ASSERT_NE(module_, nullptr) << dlerror();
  // The module keeps its faults and journal in its own memory, which outlives a test if the
  // library stays loaded, so both are cleared before recording starts.
  ModuleControl<void (*)()>("veldsim_clear_faults")();
  ModuleControl<void (*)()>("veldsim_journal_clear")();
  ModuleControl<void (*)(CK_BBOOL)>("veldsim_journal_enable")(CK_TRUE);
}

void ProviderTest::TearDown() {
  provider_.Reset();
  // Still null when SetUp stopped early, since TearDown runs after a fatal failure there too.
  if (module_) dlclose(module_);
  // With an error code, remove_all reports a failure instead of throwing out of the teardown.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
  ::unsetenv("VELDA_DEBUG_OUTPUT");
  ::unsetenv("VELDA_SYSTEM_ROOT");
}

CK_SLOT_ID ProviderTest::AddReader(const std::string &description) {
  CK_SLOT_ID slot = 0;
  // The number is chosen inside the update and leaves it through the captured reference.
  simtoken::StateStore(root_).Update(
      [&](simtoken::DeviceState &state) { slot = simtoken::AddReader(state, description); });
  return slot;
}

void ProviderTest::InsertToken(CK_SLOT_ID slot, const std::string &serial) {
  simtoken::StateStore(root_).Update([&](simtoken::DeviceState &state) {
    // Only the serial is set; the rest of the token comes from the defaults of TokenSpec.
    simtoken::TokenSpec spec;
    spec.serial = serial;
    simtoken::InsertNewToken(state, slot, spec);
  });
}

CK_SLOT_ID ProviderTest::AddReaderWithToken(const std::string &description,
                                            const std::string &serial) {
  const CK_SLOT_ID slot = AddReader(description);
  InsertToken(slot, serial);
  return slot;
}

// Writes exactly the units it is given and adds no terminator, so a test can store malformed text.
// The size is in bytes: three units are 6.
void ProviderTest::SetRaw(const WCHAR *key, const WCHAR *name, DWORD type,
                          const std::u16string &bytes) {
  const platform::RegistryKey opened = WritableKey(key);
  ASSERT_EQ(RegSetValueExW(opened.Get(), name, 0, type,
                           reinterpret_cast<const BYTE *>(bytes.data()),
                           static_cast<DWORD>(bytes.size() * sizeof(WCHAR))),
            ERROR_SUCCESS);
}

void ProviderTest::SetString(const WCHAR *key, const WCHAR *name, const std::u16string &value) {
  // The size of a REG_SZ value includes its terminator, so "00000001" is stored as 9 units, or 18
  // bytes.
  SetRaw(key, name, REG_SZ, value + u'\0');
}

void ProviderTest::SetDword(const WCHAR *key, const WCHAR *name, DWORD value) {
  const platform::RegistryKey opened = WritableKey(key);
  ASSERT_EQ(RegSetValueExW(opened.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                           sizeof value),
            ERROR_SUCCESS);
}

void ProviderTest::DeleteValue(const WCHAR *key, const WCHAR *name) {
  const platform::RegistryKey opened = WritableKey(key);
  ASSERT_EQ(RegDeleteValueW(opened.Get(), name), ERROR_SUCCESS);
}

void ProviderTest::EnableLog() {
  SetString(kSdkKey, u"KSPLOG", u"00000001");
  SetString(kSdkKey, u"KSPDIR", Wide(LogPath()));
}

void ProviderTest::Load() {
  ASSERT_EQ(platform::OpenKeyStorageProvider(kProviderName, provider_), ERROR_SUCCESS);
  ASSERT_TRUE(provider_);
  // A dialog that a test did not ask for is cancelled, and shows in the transcript.
  UseScript("cancel");
}

SECURITY_STATUS ProviderTest::Open(NCRYPT_PROV_HANDLE &handle, DWORD flags, const WCHAR *name) {
  // Cleared first, so that a failed open cannot leave an old handle that looks valid.
  handle = 0;
  return Ksp().OpenProvider(&handle, name, flags);
}

void *ProviderTest::ModuleSymbol(const char *name) {
  void *symbol = dlsym(module_, name);
  EXPECT_NE(symbol, nullptr) << name;
  return symbol;
}

void ProviderTest::InjectFault(const char *function, CK_ULONG count, CK_RV rv) {
  // decltype takes only the signature from the header and does not link to the function. The
  // address comes from the loaded module, so the fault lands in that instance.
  ASSERT_EQ(ModuleControl<decltype(&veldsim_inject_fault)>("veldsim_inject_fault")(function, count, rv),
            CKR_OK);
}

void ProviderTest::InjectFaultAfter(const char *function, CK_ULONG skip, CK_ULONG count, CK_RV rv) {
  ASSERT_EQ(ModuleControl<decltype(&veldsim_inject_fault_after)>("veldsim_inject_fault_after")(
                function, skip, count, rv),
            CKR_OK);
}

void ProviderTest::UseScript(const char *script, void (*hook)(const char *, void *), void *context) {
  const auto use = reinterpret_cast<VelstorUseScriptedDialogsFn>(
      provider_.Symbol("VelstorUseScriptedDialogs"));
  ASSERT_NE(use, nullptr);
  ASSERT_EQ(use(script, hook, context), 0);
}

std::string ProviderTest::Transcript() const {
  const auto transcript =
      reinterpret_cast<VelstorDialogTranscriptFn>(provider_.Symbol("VelstorDialogTranscript"));
  if (!transcript) return "(no transcript)";
  // The first call returns the length without the terminator, so one more byte is reserved for it.
  // The resize to the second result cuts it off again: 20 characters are read into 21 bytes and
  // returned as 20.
  std::string text(transcript(nullptr, 0) + 1, '\0');
  text.resize(transcript(text.data(), text.size()));
  return text;
}

int ProviderTest::DialogsShown() const {
  int count = 0;
  // Searching backwards from position 0 can match only at the start of the line, so "dialog "
  // further along is not counted. The placeholder for a missing transcript counts as no dialog.
  for (const std::string &line : SplitLines(Transcript()))
    if (line.rfind("dialog ", 0) == 0) ++count;
  return count;
}

// Reads the file anew on each call, so lines taken earlier do not show what was logged since.
std::vector<std::string> ProviderTest::LogLines() const { return SplitLines(ReadFile(LogPath())); }

std::string ProviderTest::DebugOutput() const { return ReadFile(root_ + "/debug-output.txt"); }

std::vector<std::string> FrameStartingAt(const std::vector<std::string> &lines,
                                         const std::string &first) {
  auto begin = std::find(lines.begin(), lines.end(), first);
  if (begin == lines.end()) return {};
  // The search starts one line later, so a first line that is itself a banner is not taken for the
  // closing one.
  auto end = std::find(begin + 1, lines.end(), kBanner);
  if (end == lines.end()) return {begin, lines.end()};
  end = std::min(end + 3, lines.end());
  return {begin, end};
}

// Compares whole lines, so a message with extra text or different spacing does not count.
bool Contains(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace ksptest
