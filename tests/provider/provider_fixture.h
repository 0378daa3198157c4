// A fresh system root per test (set up by velda-sim, as an installation would be), the
// provider opened through the CNG router as an application opens it, and the controls of
// the simulated module and of the scripted dialogs.
#pragma once

#include "platform/cng_router.h"

#include <gtest/gtest.h>
#include <p11-kit/pkcs11.h>

#include <string>
#include <vector>

namespace ksptest {

inline const WCHAR kProviderName[] = u"Tarvonic KSP v1.0";
inline const WCHAR kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";
inline const WCHAR kRegistrationKey[] =
    u"System\\CurrentControlSet\\Control\\Cryptography\\Providers\\Tarvonic KSP v1.0";
inline const std::string kBanner(66, '=');

class ProviderTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string &Root() const { return root_; }
  std::string LogPath() const { return root_ + "/ksp.log"; }

  // Readers and tokens of the device state.
  CK_SLOT_ID AddReader(const std::string &description);
  void InsertToken(CK_SLOT_ID slot, const std::string &serial);
  CK_SLOT_ID AddReaderWithToken(const std::string &description, const std::string &serial);

  // Values in the 64-bit view of HKEY_LOCAL_MACHINE.
  void SetString(const WCHAR *key, const WCHAR *name, const std::u16string &value);
  void SetDword(const WCHAR *key, const WCHAR *name, DWORD value);
  void SetRaw(const WCHAR *key, const WCHAR *name, DWORD type, const std::u16string &bytes);
  void DeleteValue(const WCHAR *key, const WCHAR *name);
  // KSPLOG "00000001" and KSPDIR naming LogPath().
  void EnableLog();

  // Opens the provider through the router; fails the test when that fails.
  void Load();
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE &Ksp() const { return *provider_.Table(); }
  SECURITY_STATUS Open(NCRYPT_PROV_HANDLE &handle, DWORD flags = 0,
                       const WCHAR *name = kProviderName);

  // The simulated module this process loaded (the provider's own instance).
  void InjectFault(const char *function, CK_ULONG count, CK_RV rv);
  // The same, after `skip` calls that run as usual.
  void InjectFaultAfter(const char *function, CK_ULONG skip, CK_ULONG count, CK_RV rv);
  template <class F>
  F ModuleControl(const char *name) {
    return reinterpret_cast<F>(ModuleSymbol(name));
  }

  // Scripted dialogs of the loaded provider.
  void UseScript(const char *script, void (*hook)(const char *, void *) = nullptr,
                 void *context = nullptr);
  std::string Transcript() const;
  int DialogsShown() const;

  std::vector<std::string> LogLines() const;
  std::string DebugOutput() const;

  platform::LoadedProvider provider_;

 private:
  void *ModuleSymbol(const char *name);

  std::string root_;
  void *module_ = nullptr;
};

// Lines of `lines` from the first one equal to `first` up to and including the closing
// banner of that frame (the banner line followed by two empty lines).
std::vector<std::string> FrameStartingAt(const std::vector<std::string> &lines,
                                         const std::string &first);
bool Contains(const std::vector<std::string> &lines, const std::string &line);
std::u16string Wide(const std::string &utf8);

}  // namespace ksptest
