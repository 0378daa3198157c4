// A provider opened on one reader with one token, the login hooks of the loaded library,
// and the token's User PIN as the device state holds it.
#pragma once

#include "provider_fixture.h"

#include "login_hooks.h"
#include "simtoken/devices.h"
#include "simtoken/state_store.h"
#include "simtoken/token_rules.h"

#include <sstream>
#include <string>
#include <vector>

namespace ksptest {

inline constexpr SECURITY_STATUS kCancelled = CngStatus(0x8010006E);
inline constexpr SECURITY_STATUS kSilentContext = CngStatus(0x80090022);
inline const std::string kRightPin = "40971536";
inline const std::string kWrongPin = "93175284";

class LoginTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    slot_ = AddReader("Reader A");
    simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
      simtoken::TokenSpec spec;
      spec.serial = "SERIAL-LOGIN";
      spec.label = label_;
      simtoken::InsertNewToken(state, slot_, spec);
    });
    if (traceLog_) EnableLog();
    Load();
    ASSERT_EQ(Open(handle_), ERROR_SUCCESS);
    login_ = reinterpret_cast<VelstorLoginProviderFn>(provider_.Symbol("VelstorLoginProvider"));
    logout_ = reinterpret_cast<VelstorLogoutProviderFn>(provider_.Symbol("VelstorLogoutProvider"));
    ASSERT_NE(login_, nullptr);
    ASSERT_NE(logout_, nullptr);
  }

  void TearDown() override {
    if (handle_) Ksp().FreeProvider(handle_);
    ProviderTest::TearDown();
  }

  SECURITY_STATUS LoginWith(const std::string &script, DWORD flags = 0) {
    UseScript(script.c_str());
    return login_(handle_, flags);
  }
  SECURITY_STATUS Logout() { return logout_(handle_); }

  // Logs in with the right PIN typed, then logs out again, so the PIN is cached and the
  // next login needs it.
  void CacheRightPin() {
    ASSERT_EQ(LoginWith("type " + kRightPin + "\nok"), ERROR_SUCCESS) << Transcript();
    ASSERT_EQ(Logout(), ERROR_SUCCESS);
  }

  simtoken::PinState UserPin() {
    simtoken::StateStore store(Root());
    return store.Read().readers.front().token->userPin;
  }
  // Another program changes the User PIN on the token (TAVLEN, or C_SetPIN elsewhere).
  void ChangeUserPinElsewhere(const std::string &pin) {
    simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
      simtoken::StorePin(state.readers.front().token->userPin,
                         reinterpret_cast<const std::uint8_t *>(pin.data()), pin.size());
    });
  }
  void LockUserPin() {
    simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
      state.readers.front().token->userPin.locked = true;
      state.readers.front().token->userPin.triesLeft = 0;
    });
  }
  // Logs the token in through a session of this process (login state is per process).
  void LoginElsewhereInProcess() {
    CK_FUNCTION_LIST *list = nullptr;
    ASSERT_EQ(ModuleControl<CK_RV (*)(CK_FUNCTION_LIST **)>("C_GetFunctionList")(&list), CKR_OK);
    CK_SESSION_HANDLE session = 0;
    ASSERT_EQ(list->C_OpenSession(slot_, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    std::string pin = kRightPin;
    ASSERT_EQ(list->C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(pin.data()), pin.size()),
              CKR_OK);
  }

  std::vector<std::string> TranscriptLines() const {
    std::vector<std::string> lines;
    std::istringstream in(Transcript());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string label_ = "VELDA Token";
  bool traceLog_ = true;
  CK_SLOT_ID slot_ = 0;
  NCRYPT_PROV_HANDLE handle_ = 0;
  VelstorLoginProviderFn login_ = nullptr;
  VelstorLogoutProviderFn logout_ = nullptr;
};

}  // namespace ksptest
