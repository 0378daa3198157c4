// The main window with one reader and a token, started as the program starts, the slot
// selected, and a scripted user in place of the person at the keyboard. The module's
// journal tells the calls each workflow made and which PINs they carried.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <simtoken/model.h>

#include "app/core/slot_tree_item.h"
#include "scripted_user.h"
#include "tests/app_frame/gui_test_support.h"

class GORMIKSettings;

namespace workflowtest {

// The PINs of the fixture's token; the factory default is left for the default-PIN cases.
inline const wxString kUserPin = "11223344";
inline const wxString kSoPin = "87654321";
inline const wxString kFactoryPin = simtoken::kFactoryPin;

class WorkflowTest : public guitest::AppTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program with the token's User PIN and selects its slot; the settings ask for
  // no default-PIN change unless `change` says otherwise.
  void Start(const wxString &userPin = kUserPin,
             const std::function<void(GORMIKSettings &)> &change = {});
  // The same without selecting the slot.
  void Launch(const wxString &userPin = kUserPin,
              const std::function<void(GORMIKSettings &)> &change = {});
  // Changes the token in the shared device state.
  void ChangeToken(const std::function<void(simtoken::Token &)> &change);
  simtoken::Token TokenNow();

  // A click on a token button, run from the event loop as a click is; the workflow it
  // starts must have resumed polling when it returns.
  void Press(const char *buttonName);
  // Logs the user in through the Login button with the token's User PIN.
  void LogInFirst(const wxString &pin = kUserPin);

  // The module calls since the last look, without the poller's C_GetSlotList, as
  // "C_TRV_Login(11223344)" with the PINs in argument order; then the journal is emptied.
  std::vector<std::string> TakeCalls();

  // The dialogs as the program shows them, for a user at the (simulated) keyboard.
  void UseRealDialogs();

  ScriptedUser &User() { return *m_user; }
  SlotTreeItem &Record();
  wxString ButtonLabel(const char *buttonName);
  bool ButtonEnabled(const char *buttonName);

 private:
  ScriptedUser *m_user = nullptr;   // owned by the main window
};

}  // namespace workflowtest
