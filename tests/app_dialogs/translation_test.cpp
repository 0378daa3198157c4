// The dialogs under a small German catalogue: every user text goes through it, formats are
// translated before they are filled, and the program name and window names stay as they are.
#include "app/dialogs/change_pin_dlg.h"
#include "app/dialogs/login_dlg.h"
#include "app/dialogs/message_box_dlg.h"
#include "app/dialogs/rename_token_dlg.h"
#include "app/dialogs/unlock_pin_dlg.h"

#include "dialog_test_support.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/translation.h>

namespace {

using namespace dialogtest;

// Puts the German catalogue in place before each test and takes it away afterwards. The dialogs
// are built in the test bodies, after SetUp, because their titles and labels are already expected
// in German right after construction.
class DialogTranslationTest : public DialogTest {
 protected:
  void SetUp() override
  {
    DialogTest::SetUp();
    auto *translations = new wxTranslations;
    wxTranslations::Set(translations);  // owns it
    // Has to come before AddCatalog, which searches the folders known at that moment.
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(APP_DIALOGS_TESTS_CATALOG_DIR);
    // Named outright so that the outcome does not depend on the language of the machine.
    translations->SetLanguage("de");
    // Without the catalogue the texts would stay English and the comparisons would fail for a
    // misleading reason, so the test stops here.
    ASSERT_TRUE(translations->AddCatalog("app_dialogs_tests"));
  }
  void TearDown() override
  {
    // Deletes the object installed in SetUp, so that later tests in the same process see the
    // untranslated texts again.
    wxTranslations::Set(nullptr);
    DialogTest::TearDown();
  }
};

TEST_F(DialogTranslationTest, LoginTextsAreTranslatedAroundTheProgramName)
{
  LogInDlg dlg(parent, LogInDlg::kUserPinId, LogInDlg::kUserPinName, "MY TOKEN", 16);
  EXPECT_EQ(dlg.GetTitle(), "TAVLEN - Anmelden");
  EXPECT_EQ(Child(dlg, "ID_LBL_HEADER").GetLabel(), wxString::FromUTF8("User-PIN für \"MY TOKEN\" eingeben."));
  EXPECT_EQ(Button(dlg, "ID_BTN_LEFT").GetLabel(), "Gut");
  EXPECT_EQ(Button(dlg, "ID_BTN_RIGHT").GetLabel(), "Abbrechen");
  EXPECT_EQ(dlg.GetName(), LogInDlg::kUserPinName);
  // The PIN field is still empty, so the click is refused and leaves a status text to compare.
  ShowAndDo(dlg, [&] { Click(dlg, "ID_BTN_LEFT"); });
  EXPECT_EQ(StatusOf(dlg), "Bitte die User-PIN eingeben.");
}

TEST_F(DialogTranslationTest, PinChecksFillTheTranslatedFormat)
{
  ChangePinDlg change(parent, ChangePinDlg::kWindowId, ChangePinDlg::kWindowName, "MY TOKEN", 1, 6,
                      16, 16, true, "");
  EXPECT_EQ(change.GetTitle(), wxString::FromUTF8("TAVLEN - SO-PIN für \"MY TOKEN\" ändern"));
  ShowAndDo(change, [&] {
    // The current PIN is filled in so that the refusal concerns the new one: "123" has 3
    // characters against a minimum of 6, and that 6 must appear inside the translated sentence.
    Type(Field(change, "ID_TXT_CURRENT_PIN"), "12345678");
    Type(Field(change, "ID_TXT_NEW_PIN"), "123");
    Click(change, "ID_BTN_LEFT");
  });
  EXPECT_EQ(StatusOf(change), "Die SO-PIN muss mindestens 6 Zeichen lang sein.");

  UnlockPinDlg unlock(parent, UnlockPinDlg::kWindowId, UnlockPinDlg::kWindowName, "MY TOKEN");
  unlock.SetPinLimits(4, 16, 16);
  EXPECT_EQ(unlock.GetTitle(), wxString::FromUTF8("TAVLEN - User-PIN für \"MY TOKEN\" entsperren"));
  // With all fields empty the SO PIN is the first thing asked for.
  ShowAndDo(unlock, [&] { Click(unlock, "ID_BTN_LEFT"); });
  EXPECT_EQ(StatusOf(unlock), "Bitte die aktuelle SO-PIN eingeben.");
}

TEST_F(DialogTranslationTest, RenameAndMessageBoxTexts)
{
  RenameTokenDlg rename(parent, RenameTokenDlg::kWindowId, RenameTokenDlg::kWindowName, "OLD");
  EXPECT_EQ(rename.GetTitle(), "TAVLEN - Token umbenennen");
  ShowAndDo(rename, [&] {
    // Two trailing blanks select the plural form of the message.
    Type(Field(rename, "ID_TXT_NEW_LABEL"), "NEW  ");
    Click(rename, "ID_BTN_LEFT");
  });
  EXPECT_EQ(StatusOf(rename), "Die Bezeichnung darf keine Leerzeichen enthalten.");

  for (bool yesNo : {true, false}) {
    SCOPED_TRACE(yesNo);
    auto *box = new MessageBoxDlg(parent, "h", "m", yesNo);
    EXPECT_EQ(box->GetTitle(), "TAVLEN");
    EXPECT_EQ(Button(*box, "ID_BTN_LEFT").GetLabel(), yesNo ? "Ja" : "Gut");
    // Expected for both forms: the right button carries its translated label even in the OK form,
    // which does not show it.
    EXPECT_EQ(Button(*box, "ID_BTN_RIGHT").GetLabel(), "Nein");
    box->Destroy();
    FinishPendingDeletions();
  }
}

}  // namespace
