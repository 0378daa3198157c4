// A system root with three readers and one token (in the first), and the module loaded
// through dlopen and initialised.
#pragma once

#include "loaded_module.h"
#include "simtoken/devices.h"
#include "temp_root.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace simtest {

inline const std::string kPin = simtoken::kFactoryPin;

class ModuleTest : public TempRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads (and unless told otherwise initialises) the module.
  void Load(bool initialize = true);
  void ChangeDevices(const std::function<void(simtoken::DeviceState &)> &change);

  CK_SESSION_HANDLE Open(CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION);
  CK_RV VendorLogin(CK_SESSION_HANDLE session, CK_USER_TYPE user, const std::string &pin);
  CK_BBOOL PinVerified(CK_SESSION_HANDLE session);
  CK_OBJECT_HANDLE CreateData(CK_SESSION_HANDLE session, const std::string &label, bool isPrivate = false);
  CK_TOKEN_INFO TokenInfo(CK_SLOT_ID slot);
  // C_TRV_LoadCert of a PFX file.
  CK_RV LoadCertFile(CK_SESSION_HANDLE session, std::string path, std::string password);
  // The handles a search finds (at most 16), in the module's order.
  std::vector<CK_OBJECT_HANDLE> Find(CK_SESSION_HANDLE session, std::vector<CK_ATTRIBUTE> match);
  // C_TRV_InitToken with fixed limits: User PIN 3 tries, 4 to 8 long; SO PIN 5 tries, 6 to
  // 16 long; 3 key pairs; clear card off.
  CK_RV InitToken(CK_SLOT_ID slot, const char *label, std::string userPin, std::string soPin);

  CK_FUNCTION_LIST &P11() { return *module_->List(); }
  const CK_TRV_EXTENSION_LIST &Vendor() { return module_->Vendor(); }
  LoadedModule &Module() { return *module_; }

  CK_SLOT_ID slot1_ = 0;  // holds the token "TOKEN-1"
  CK_SLOT_ID slot2_ = 0;  // empty
  CK_SLOT_ID slot3_ = 0;  // empty
  std::unique_ptr<LoadedModule> module_;
};

// The same, with a read/write session on the token and the user logged in.
class LoggedInTest : public ModuleTest {
 protected:
  void SetUp() override;

  CK_SESSION_HANDLE session_ = 0;
};

std::string Trimmed(const unsigned char *field, std::size_t width);

}  // namespace simtest
