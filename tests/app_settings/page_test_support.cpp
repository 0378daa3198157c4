/*
 * Prepares machine facts and a lazily opened settings store for page tests, reads the written
 * configuration back, and plays the user's part on check boxes and message boxes.
 */
#include "page_test_support.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/msgdlg.h>

#include "platform/system_root.h"

namespace settingspagetest {

void PageTest::TearDown() {
  // The store works on the base's root, so it goes first.
  m_store.reset();
  DialogTest::TearDown();
}

void PageTest::SetMachine(bool is64Bit, bool isWinVersion6) {
  platform::MachineFacts facts;
  facts.is64Bit = is64Bit;
  facts.isVersion60Sp1OrLater = isWinVersion6;
  ASSERT_TRUE(platform::SaveMachineFacts(facts));
}

GORMIKSettings &PageTest::Store() {
  if (!m_store) m_store = std::make_unique<GORMIKSettings>();
  return *m_store;
}

std::string PageTest::ConfigPath() const { return Root() + "/Windows/Temp/TAVLEN/TAVLEN.CFG"; }

std::string PageTest::ReadConfig() const {
  std::ifstream in(ConfigPath(), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SetChecked(wxCheckBox &box, bool checked) {
  box.SetValue(checked);
  // SetValue sends no event, so the handlers would otherwise miss the change.
  wxCommandEvent event(wxEVT_CHECKBOX, box.GetId());
  event.SetEventObject(&box);
  event.SetInt(checked ? 1 : 0);
  box.ProcessWindowEvent(event);
}

int MessageBoxes::Enter(wxDialog *dialog) {
  if (auto *box = dynamic_cast<wxMessageDialog *>(dialog)) {
    m_texts.push_back(box->GetMessage());
    return wxID_OK;
  }
  // wxID_NONE lets any other dialog open normally; another value would become its result.
  return wxID_NONE;
}

}  // namespace settingspagetest
