/*
 * Runs the secret key properties dialog in its add and edit modes and compares what it shows and
 * what it hands out. A test builds the dialog with Make, then passes ShowAndDo a lambda that acts
 * as the user while the dialog is up; ShowAndDo returns the modal result. Things that depend on
 * the dialog being shown, such as the focus, are copied into locals inside the lambda. The dialog
 * object outlives its modal run, so m_keyInfo and the controls can still be read afterwards. The
 * two hex rows, ID and VALUE, are compared as joined text.
 */
#include "app/managers/secret_key_properties_dlg.h"

#include "secret_key_dialog_driver.h"
#include "tests/app_dialogs/dialog_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

namespace {

using namespace dialogtest;
using namespace secretkeytest;

// Add mode opens with all of these ticked; a new attribute box belongs here to be covered by that
// check.
const char *const kAttributeBoxes[] = {"ID_CHK_MODIFIABLE", "ID_CHK_DERIVE",  "ID_CHK_ENCRYPT",
                                       "ID_CHK_DECRYPT",    "ID_CHK_WRAP",    "ID_CHK_UNWRAP",
                                       "ID_CHK_SIGN",       "ID_CHK_VERIFY"};

// The cast is to a reference, so a control of another type under this name throws std::bad_cast
// and fails the test at once. The same holds for the two helpers below.
wxCheckBox &Box(const wxWindow &dlg, const char *name)
{
  return dynamic_cast<wxCheckBox &>(Child(dlg, name));
}
wxChoice &KeyType(const wxWindow &dlg)
{
  return dynamic_cast<wxChoice &>(Child(dlg, "ID_CBX_KEY_TYPE"));
}
wxRadioButton &Radio(const wxWindow &dlg, const char *name)
{
  return dynamic_cast<wxRadioButton &>(Child(dlg, name));
}

// Checks for exactly this many two-digit upper-case hex groups. The tokenizer skips runs of
// blanks, so the total length is checked too: 5 pairs take 15 characters with a trailing blank and
// 14 without.
bool IsUpperHexPairs(const wxString &text, std::size_t pairs, bool trailingBlank)
{
  wxStringTokenizer parts(text, " ", wxTOKEN_STRTOK);
  if (parts.CountTokens() != pairs) return false;
  while (parts.HasMoreTokens()) {
    const wxString part = parts.GetNextToken();
    if (part.length() != 2 || !part.IsSameAs(part.Upper()) ||
        part.find_first_not_of("0123456789ABCDEF") != wxString::npos)
      return false;
  }
  return text.length() == pairs * 3 - (trailingBlank ? 0 : 1);
}

// The ID has no trailing blank, the form in which the key list delivers it. The value text is
// there to prove that the dialog drops it, and bModifiable is off so that the locked box must show
// the key's own state instead of the add default.
SecretKeyInfo TripleDesKey()
{
  SecretKeyInfo key;
  key.strLabel = "Payments";
  key.keyType = CKK_DES2;
  key.strKeyId = "01 02 03 04";
  key.nKeyIdLength = 4;
  key.nValueLength = 16;
  key.strKeyValue = "11 22";
  key.bModifiable = CK_FALSE;
  key.bEncrypt = CK_TRUE;
  key.bSign = CK_TRUE;
  return key;
}

class SecretKeyPropertiesDlgTest : public DialogTest {
 protected:
  // The default argument gives add mode an empty record. The key is a copy, so a test can hand the
  // same record to two dialogs.
  std::unique_ptr<SecretKeyPropertiesDlg> Make(bool edit, SecretKeyInfo key = {})
  {
    return std::make_unique<SecretKeyPropertiesDlg>(parent, SecretKeyPropertiesDlg::kWindowId,
                                                    SecretKeyPropertiesDlg::kWindowName, edit,
                                                    key);
  }
};

TEST_F(SecretKeyPropertiesDlgTest, AddModeOpensWithItsDefaults)
{
  auto dlg = Make(false);
  wxString focused;
  // The focus is read inside the lambda, since it means nothing once the dialog has closed.
  ShowAndDo(*dlg, [&] { focused = FocusedName(*dlg); });
  EXPECT_EQ(dlg->GetId(), 0x22);
  EXPECT_EQ(dlg->GetName(), "GORMIK_SECRET_KEY_PROPERTIES_DLG");
  EXPECT_EQ(dlg->GetTitle(), "Secret Key Properties - TAVLEN");
  EXPECT_EQ(Field(*dlg, "ID_TXT_KEY_LABEL").GetValue(), "Created by TAVLEN");
  EXPECT_EQ(Field(*dlg, "ID_TEXTCTRL2").GetValue(), "32");
  EXPECT_TRUE(IsUpperHexPairs(RowText(*dlg, "ID", 32), 32, false)) << RowText(*dlg, "ID", 32);
  EXPECT_EQ(RowEnabled(*dlg, "ID", 32), wxString('+', 32));
  EXPECT_EQ(KeyType(*dlg).GetSelection(), 0);
  EXPECT_TRUE(KeyType(*dlg).IsEnabled());
  EXPECT_TRUE(Radio(*dlg, "ID_RAD_RANDOMLY_GENERATED").GetValue());
  EXPECT_FALSE(Radio(*dlg, "ID_RAD_SET_VALUE").GetValue());
  // Ten fields are joined although the first key type, DES, uses eight. Fields 9 and 10 are empty
  // and each adds its joining blank, hence the two blanks at the end.
  EXPECT_EQ(RowText(*dlg, "VALUE", 10), "XX XX XX XX XX XX XX XX  ");
  EXPECT_EQ(RowEnabled(*dlg, "VALUE", 32), wxString('-', 32));
  for (const char *box : kAttributeBoxes) EXPECT_TRUE(Box(*dlg, box).GetValue()) << box;
  EXPECT_TRUE(Box(*dlg, "ID_CHK_MODIFIABLE").IsEnabled());
  EXPECT_EQ(InfoOf(*dlg), "");
  EXPECT_EQ(focused, "ID_TXT_KEY_LABEL");
  EXPECT_EQ(Button(*dlg, "ID_BTN_LEFT").GetLabel(), "Add");
}

TEST_F(SecretKeyPropertiesDlgTest, EditModeShowsTheKeyAndLocksTypeValueAndModifiable)
{
  auto dlg = Make(true, TripleDesKey());
  ShowAndDo(*dlg, [] {});
  EXPECT_EQ(Field(*dlg, "ID_TXT_KEY_LABEL").GetValue(), "Payments");
  EXPECT_EQ(KeyType(*dlg).GetSelection(), 1);
  EXPECT_FALSE(KeyType(*dlg).IsEnabled());
  EXPECT_EQ(Field(*dlg, "ID_TEXTCTRL2").GetValue(), "4");
  // Four ID bytes fill fields 1 to 4; the empty fields 5 and 6 leave the two trailing blanks.
  EXPECT_EQ(RowText(*dlg, "ID", 6), "01 02 03 04  ");
  EXPECT_EQ(RowEnabled(*dlg, "ID", 32), wxString('+', 4) + wxString('-', 28));
  for (const char *radio : {"ID_RAD_SET_VALUE", "ID_RAD_RANDOMLY_GENERATED"}) {
    EXPECT_FALSE(Radio(*dlg, radio).IsEnabled()) << radio;
    // In edit mode neither radio button is chosen, because the value is neither set nor drawn.
    EXPECT_FALSE(Radio(*dlg, radio).GetValue()) << radio;
  }
  // All 32 value fields show XX here, although this key has 16 bytes; add mode fills as many as
  // the key type needs.
  wxString allXX;
  for (int i = 0; i < 32; ++i) allXX << (i ? " " : "") << "XX";
  EXPECT_EQ(RowText(*dlg, "VALUE", 32), allXX);
  EXPECT_EQ(RowEnabled(*dlg, "VALUE", 32), wxString('-', 32));
  EXPECT_FALSE(Box(*dlg, "ID_CHK_MODIFIABLE").GetValue());
  EXPECT_FALSE(Box(*dlg, "ID_CHK_MODIFIABLE").IsEnabled());
  EXPECT_TRUE(Box(*dlg, "ID_CHK_ENCRYPT").GetValue());
  EXPECT_TRUE(Box(*dlg, "ID_CHK_SIGN").GetValue());
  EXPECT_FALSE(Box(*dlg, "ID_CHK_DECRYPT").GetValue());
  EXPECT_EQ(Button(*dlg, "ID_BTN_LEFT").GetLabel(), "Edit");
  // The value handed in is not kept.
  EXPECT_EQ(dlg->m_keyInfo.strKeyValue, "");
}

TEST_F(SecretKeyPropertiesDlgTest, EditKeepsAChangedLabelIdAndFlags)
{
  auto dlg = Make(true, TripleDesKey());
  const int result = ShowAndDo(*dlg, [&] {
    Field(*dlg, "ID_TXT_KEY_LABEL").SetValue("Payments 2");
    // Cutting the length from 4 to 2 drops bytes 03 and 04. Typing ff over field 1 then replaces
    // 01, while field 2 keeps 02, so the ID comes out as "FF 02 ".
    SetKeyIdLength(*dlg, 2);
    FocusAt(HexField(*dlg, "ID", 1), 0);
    TypeKeys(*dlg, "ff");
    Box(*dlg, "ID_CHK_DECRYPT").SetValue(true);
    Box(*dlg, "ID_CHK_SIGN").SetValue(false);
    Click(*dlg, "ID_BTN_LEFT");
  });
  ASSERT_EQ(result, wxID_OK);
  const SecretKeyInfo &key = dlg->m_keyInfo;
  EXPECT_EQ(key.strLabel, "Payments 2");
  EXPECT_EQ(key.nKeyIdLength, 2u);
  // The dialog hands the ID out with a blank after every pair, unlike the form it was given.
  EXPECT_EQ(key.strKeyId, "FF 02 ");
  EXPECT_EQ(key.bDecrypt, CK_TRUE);
  EXPECT_EQ(key.bSign, CK_FALSE);
  EXPECT_EQ(key.bEncrypt, CK_TRUE);
  EXPECT_EQ(key.bModifiable, CK_FALSE);
  EXPECT_EQ(key.keyType, static_cast<CK_KEY_TYPE>(CKK_DES2));
  EXPECT_EQ(key.strKeyValue, "");
}

TEST_F(SecretKeyPropertiesDlgTest, EditingAKeyWithoutIdKeepsItEmptyUntilTheUserGivesOne)
{
  SecretKeyInfo key = TripleDesKey();
  key.strKeyId.clear();
  key.nKeyIdLength = 0;
  auto kept = Make(true, key);
  wxString shown;
  int result = ShowAndDo(*kept, [&] {
    shown = Field(*kept, "ID_TEXTCTRL2").GetValue();
    Click(*kept, "ID_BTN_LEFT");
  });
  ASSERT_EQ(result, wxID_OK);
  EXPECT_EQ(shown, "0");
  EXPECT_EQ(kept->m_keyInfo.nKeyIdLength, 0u);
  EXPECT_EQ(kept->m_keyInfo.strKeyId, "");

  auto given = Make(true, key);
  result = ShowAndDo(*given, [&] {
    // The length must be raised first: with a length of 0 there is no active ID field to type
    // into.
    SetKeyIdLength(*given, 1);
    FocusAt(HexField(*given, "ID", 1), 0);
    TypeKeys(*given, "5");
    Click(*given, "ID_BTN_LEFT");
  });
  ASSERT_EQ(result, wxID_OK);
  EXPECT_EQ(given->m_keyInfo.nKeyIdLength, 1u);
  // A single typed digit counts as the high half of the byte, so 5 becomes 50 and not 05.
  EXPECT_EQ(given->m_keyInfo.strKeyId, "50 ");
}

TEST_F(SecretKeyPropertiesDlgTest, LabelChecksShowTheirTextAndKeepTheDialogOpen)
{
  struct Case {
    const char *label;
    const char *info;
    bool selected;
  };
  // One blank at either end gives the singular text, several give the plural one, and a label of
  // blanks alone counts as several. The control character in the last row gets the same text as an
  // empty label, but there the whole label is selected instead of the caret going to the end.
  const Case cases[] = {
      {"", "Please enter a valid key label.", false},
      {" Key", "Key label should not contain a white-space.", false},
      {"Key ", "Key label should not contain a white-space.", false},
      {"   ", "Key label should not contain white-spaces.", false},
      {" Key  ", "Key label should not contain white-spaces.", false},
      {"Key\x01", "Please enter a valid key label.", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    auto dlg = Make(false);
    wxString info, focused, whileTyping;
    bool selected = false;
    bool caretAtEnd = false;
    const int result = ShowAndDo(*dlg, [&] {
      Field(*dlg, "ID_TXT_KEY_LABEL").SetValue(c.label);
      // SetValue sends a text event, so the message must already be there before the button is
      // clicked; the click has to leave it unchanged.
      whileTyping = InfoOf(*dlg);
      Click(*dlg, "ID_BTN_LEFT");
      info = InfoOf(*dlg);
      focused = FocusedName(*dlg);
      selected = WholeTextSelected(Field(*dlg, "ID_TXT_KEY_LABEL"));
      caretAtEnd = CaretAtEnd(Field(*dlg, "ID_TXT_KEY_LABEL"));
    });
    // The button refuses by staying open, so the user can correct the label in place.
    EXPECT_EQ(result, kStillOpen);
    EXPECT_EQ(whileTyping, c.info);
    EXPECT_EQ(info, c.info);
    EXPECT_EQ(focused, "ID_TXT_KEY_LABEL");
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(caretAtEnd, !c.selected);
    EXPECT_TRUE(Button(*dlg, "ID_BTN_LEFT").IsEnabled());
  }
}

TEST_F(SecretKeyPropertiesDlgTest, AddHandsOutWhatWasSet)
{
  auto dlg = Make(false);
  const int result = ShowAndDo(*dlg, [&] {
    Field(*dlg, "ID_TXT_KEY_LABEL").SetValue("Two words");
    SetKeyIdLength(*dlg, 3);
    FocusAt(HexField(*dlg, "ID", 1), 0);
    // Six digits typed in one run fill three fields, so the focus must move on by itself after
    // every second digit.
    TypeKeys(*dlg, "0a1b2c");
    // Has to come before the value is typed, because the value fields are disabled while the
    // random mode is chosen.
    ChooseValueMode(*dlg, true);
    FocusAt(HexField(*dlg, "VALUE", 1), 0);
    // The key type is left at DES, so 16 digits fill its 8 value bytes exactly.
    TypeKeys(*dlg, "0001020304050607");
    Box(*dlg, "ID_CHK_WRAP").SetValue(false);
    Click(*dlg, "ID_BTN_LEFT");
  });
  ASSERT_EQ(result, wxID_OK);
  const SecretKeyInfo &key = dlg->m_keyInfo;
  EXPECT_EQ(key.strLabel, "Two words");
  EXPECT_EQ(key.nKeyIdLength, 3u);
  EXPECT_EQ(key.strKeyId, "0A 1B 2C ");
  EXPECT_EQ(key.keyType, static_cast<CK_KEY_TYPE>(CKK_DES));
  EXPECT_EQ(key.nValueLength, 8u);
  EXPECT_EQ(key.strKeyValue, "00 01 02 03 04 05 06 07 ");
  EXPECT_EQ(key.bModifiable, CK_TRUE);
  EXPECT_EQ(key.bWrap, CK_FALSE);
  EXPECT_EQ(key.bUnwrap, CK_TRUE);
}

TEST_F(SecretKeyPropertiesDlgTest, RandomValuesAndIdsDifferBetweenDialogs)
{
  struct Case {
    int typeIndex;
    CK_KEY_TYPE type;
    CK_ULONG length;
  };
  // The index is the position in the key type list. Three entries share CKK_AES and differ in
  // length alone, so both have to be checked.
  const Case cases[] = {{0, CKK_DES, 8}, {1, CKK_DES2, 16}, {2, CKK_AES, 16},
                        {3, CKK_AES, 24}, {4, CKK_AES, 32}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.typeIndex);
    SecretKeyInfo drawn[2];
    for (SecretKeyInfo &info : drawn) {
      auto dlg = Make(false);
      ASSERT_EQ(ShowAndDo(*dlg, [&] {
                  ChooseKeyType(*dlg, c.typeIndex);
                  Click(*dlg, "ID_BTN_LEFT");
                }),
                wxID_OK);
      // Copied before the dialog is destroyed at the end of this round.
      info = dlg->m_keyInfo;
    }
    for (const SecretKeyInfo &info : drawn) {
      EXPECT_EQ(info.keyType, c.type);
      EXPECT_EQ(info.nValueLength, c.length);
      // The drawn value has no trailing blank but the ID has one: 8 value bytes take 23
      // characters, 32 ID bytes take 96.
      EXPECT_TRUE(IsUpperHexPairs(info.strKeyValue, c.length, false)) << info.strKeyValue;
      EXPECT_TRUE(IsUpperHexPairs(info.strKeyId, 32, true)) << info.strKeyId;
    }
    // Two dialogs opened within the same second draw unrelated bytes.
    EXPECT_NE(drawn[0].strKeyValue, drawn[1].strKeyValue);
    EXPECT_NE(drawn[0].strKeyId, drawn[1].strKeyId);
  }
}

TEST_F(SecretKeyPropertiesDlgTest, RandomizeRedrawsTheActiveIdFieldsOnly)
{
  auto dlg = Make(false);
  wxString before, after, behind;
  ShowAndDo(*dlg, [&] {
    SetKeyIdLength(*dlg, 5);
    // Clearing first gives a known row of zeros to compare with. Five random bytes would come out
    // as zeros again about once in 2^40 draws, so the inequality below is dependable.
    Click(*dlg, "ID_BTN_MID");
    before = RowText(*dlg, "ID", 5);
    Click(*dlg, "ID_BTN_RANDOMIZE");
    after = RowText(*dlg, "ID", 5);
    // Five pairs and their blanks take 15 characters, so the rest starts at field 6, which must be
    // empty like those after it.
    behind = RowText(*dlg, "ID", 32).Mid(15);
  });
  EXPECT_EQ(before, "00 00 00 00 00");
  EXPECT_TRUE(IsUpperHexPairs(after, 5, false)) << after;
  EXPECT_NE(after, before);
  EXPECT_EQ(behind.find_first_not_of(' '), wxString::npos) << behind;
}

TEST_F(SecretKeyPropertiesDlgTest, ClearAndDefaultResetTheInput)
{
  auto dlg = Make(false);
  wxString label, ids, values, valuesWhenRandom, defaultLabel, defaultLength;
  int defaultType = -1;
  bool randomAgain = false;
  bool signAfterClear = true;
  ShowAndDo(*dlg, [&] {
    SetKeyIdLength(*dlg, 5);
    Click(*dlg, "ID_BTN_MID");
    // Clear runs here in random mode, where the value fields must keep their XX; the second Clear
    // runs in set mode and must write zeros instead.
    valuesWhenRandom = RowText(*dlg, "VALUE", 9);
    // Index 2 is AES with 16 bytes, so after Clear there are 16 zero pairs and field 17 is empty.
    ChooseKeyType(*dlg, 2);
    ChooseValueMode(*dlg, true);
    FocusAt(HexField(*dlg, "VALUE", 1), 0);
    TypeKeys(*dlg, "abcd");
    Box(*dlg, "ID_CHK_SIGN").SetValue(false);
    Click(*dlg, "ID_BTN_MID");
    label = Field(*dlg, "ID_TXT_KEY_LABEL").GetValue();
    ids = RowText(*dlg, "ID", 6);
    values = RowText(*dlg, "VALUE", 17);
    signAfterClear = Box(*dlg, "ID_CHK_SIGN").GetValue();
    Click(*dlg, "ID_BTN_RIGHT");
    defaultLabel = Field(*dlg, "ID_TXT_KEY_LABEL").GetValue();
    defaultLength = Field(*dlg, "ID_TEXTCTRL2").GetValue();
    defaultType = KeyType(*dlg).GetSelection();
    randomAgain = Radio(*dlg, "ID_RAD_RANDOMLY_GENERATED").GetValue();
  });
  EXPECT_EQ(valuesWhenRandom, "XX XX XX XX XX XX XX XX ");
  EXPECT_EQ(label, "");
  EXPECT_EQ(ids, "00 00 00 00 00 ");
  wxString zeros16;
  for (int i = 0; i < 16; ++i) zeros16 << (i ? " " : "") << "00";
  EXPECT_EQ(values, zeros16 + " ");
  EXPECT_FALSE(signAfterClear);  // untouched by Clear ...
  EXPECT_EQ(defaultLabel, "Created by TAVLEN");
  EXPECT_EQ(defaultLength, "32");
  EXPECT_EQ(defaultType, 0);
  EXPECT_TRUE(randomAgain);
  // Read after the modal run; the controls live as long as the dialog object.
  EXPECT_TRUE(IsUpperHexPairs(RowText(*dlg, "ID", 32), 32, false));
  EXPECT_EQ(RowText(*dlg, "VALUE", 9), "XX XX XX XX XX XX XX XX ");
  EXPECT_TRUE(Box(*dlg, "ID_CHK_SIGN").GetValue());  // ... ticked again by Default
  EXPECT_EQ(InfoOf(*dlg), "");
}

TEST_F(SecretKeyPropertiesDlgTest, CloseBoxAndTheMainWindowEndTheDialog)
{
  auto closed = Make(false);
  EXPECT_EQ(ShowAndDo(*closed, [&] { CloseBox(*closed); }), wxID_NO);
  // Closing ends the modal run but does not destroy the dialog, so its controls can still be
  // found.
  EXPECT_NE(wxWindow::FindWindowByName("ID_TXT_KEY_LABEL", closed.get()), nullptr);

  auto ended = Make(true, TripleDesKey());
  bool found = false;
  // The dialog is looked up by window ID and name, so both constants have to match what Make
  // passed. It ends with wxID_IGNORE, which the caller can tell from the wxID_NO of the close box.
  EXPECT_EQ(ShowAndDo(*ended, [&] {
              found = EndAsPollingDoes(SecretKeyPropertiesDlg::kWindowId,
                                       SecretKeyPropertiesDlg::kWindowName);
            }),
            wxID_IGNORE);
  EXPECT_TRUE(found);
}

}  // namespace
