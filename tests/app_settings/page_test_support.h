// Test support for the settings pages and the dialog: a fresh system root with the machine
// facts of the test, the store over it, and a user's touches of named controls.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include "settings/gormik_settings.h"
#include "tests/app_dialogs/dialog_test_support.h"

namespace settingspagetest {

// The base's parent frame stands in for the main window.
class PageTest : public dialogtest::DialogTest {
 protected:
  void TearDown() override;
  // Before the store is opened.
  void SetMachine(bool is64Bit, bool isWinVersion6);
  GORMIKSettings &Store();
  // Drops the store, so that the next one reads the file afresh.
  void ReopenStore() { m_store.reset(); }
  std::string ConfigPath() const;
  std::string ReadConfig() const;

 private:
  std::unique_ptr<GORMIKSettings> m_store;
};

template <typename T>
T &Named(const wxWindow &within, const char *name) {
  auto *window = dynamic_cast<T *>(wxWindow::FindWindowByName(name, const_cast<wxWindow *>(&within)));
  if (window == nullptr) throw std::runtime_error(std::string("no control named ") + name);
  return *window;
}

// Ticks or unticks the box as a click does: the state changes, then the box reports it.
void SetChecked(wxCheckBox &box, bool checked);

// Answers every message box at once with OK and keeps what it said.
class MessageBoxes : public wxModalDialogHook {
 public:
  MessageBoxes() { Register(); }
  ~MessageBoxes() override { Unregister(); }
  const std::vector<wxString> &Texts() const { return m_texts; }

 protected:
  int Enter(wxDialog *dialog) override;
  void Exit(wxDialog *) override {}

 private:
  std::vector<wxString> m_texts;
};

}  // namespace settingspagetest
