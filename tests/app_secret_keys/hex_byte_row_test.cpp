/*
 * Drives the secret key dialog through its hex fields and checks what the user would see: the
 * bytes, the focused field, the caret, the enabled fields and the info line. Most tests build a
 * dialog with MakeAdd, run their input inside ShowAndDo while it is shown, store what they read in
 * local variables and compare afterwards. The key sequences are tables of steps, each a function
 * applied to the open dialog. The static key filter is tested directly, without a dialog.
 */
#include "app/managers/hex_byte_row.h"
#include "app/managers/secret_key_properties_dlg.h"

#include "secret_key_dialog_driver.h"
#include "tests/app_dialogs/dialog_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include <wx/textctrl.h>

namespace {

using namespace dialogtest;
using namespace secretkeytest;

using Step = std::function<void(wxDialog &)>;

// The step keeps the pointer and not a copy, so the text must outlive it, as a string literal
// does. The same goes for Paste.
Step Keys(const char *text)
{
  return [text](wxDialog &d) { TypeKeys(d, text); };
}
// With typed left at 0 the key produces no text, and if the dialog lets it through it can only
// move the caret. A key that would print something needs its character as well.
Step Key(int code, wxUniChar typed = 0, bool shift = false)
{
  return [=](wxDialog &d) { Press(d, code, typed, shift); };
}
Step Paste(const char *text)
{
  return [text](wxDialog &d) { PasteByMouse(d, text); };
}

class HexByteRowTest : public DialogTest {
 protected:
  // Every call gives a new dialog with an empty SecretKeyInfo, so no case sees the digits or the
  // focus of the one before.
  std::unique_ptr<SecretKeyPropertiesDlg> MakeAdd()
  {
    return std::make_unique<SecretKeyPropertiesDlg>(parent, SecretKeyPropertiesDlg::kWindowId,
                                                    SecretKeyPropertiesDlg::kWindowName, false,
                                                    SecretKeyInfo{});
  }
};

// Four active key-ID fields holding "00", the caret at the start of the first.
TEST_F(HexByteRowTest, KeySequencesGiveTheirBytes)
{
  struct Case {
    const char *what;
    std::vector<Step> steps;
    const char *bytes;
    // The name of the field that has the focus after the last step.
    const char *focused;
    // Counted in the focused field, which may not be the one typed into: after "ab" it is 0, at
    // the start of field 2.
    long caret;
  };
  // For the digit behind a full field, End puts the caret at 2 and the 5 goes in as a third
  // character, "005". The row moves it on: field 1 shows 00 again, field 2 becomes 50 and the
  // caret stands at 1. Of nine typed digits, eight fill the four fields and the ninth is dropped,
  // with the caret staying at 2 in the last field.
  const Case cases[] = {
      {"one lower-case letter overtypes and is upper-cased", {Keys("a")}, "A0 00 00 00",
       "ID_TXT_KEY_ID_01", 1},
      {"the second digit moves on", {Keys("ab")}, "AB 00 00 00", "ID_TXT_KEY_ID_02", 0},
      {"typing runs through the fields", {Keys("1234")}, "12 34 00 00", "ID_TXT_KEY_ID_03", 0},
      {"the last active field keeps two digits", {Keys("123456789")}, "12 34 56 78",
       "ID_TXT_KEY_ID_04", 2},
      {"a digit behind a full field lands in the next", {Key(WXK_END), Keys("5")},
       "00 50 00 00", "ID_TXT_KEY_ID_02", 1},
      {"the second digit after Right moves on", {Key(WXK_RIGHT), Keys("9")}, "09 00 00 00",
       "ID_TXT_KEY_ID_02", 0},
      {"Home and the keypad's Right move the caret",
       {Key(WXK_END), Key(WXK_HOME), Key(WXK_NUMPAD_RIGHT), Keys("C")}, "0C 00 00 00",
       "ID_TXT_KEY_ID_02", 0},
      {"a keypad digit is typed", {Key(WXK_NUMPAD7, '7')}, "70 00 00 00", "ID_TXT_KEY_ID_01", 1},
      {"Shift with a digit, Backspace, Delete, G and Up change nothing",
       {Key('1', '!', true), Key(WXK_BACK), Key(WXK_DELETE), Key('G', 'g'), Key(WXK_UP),
        Key('Z', 'z')},
       "00 00 00 00", "ID_TXT_KEY_ID_01", 0},
      {"Backspace after a typed digit removes nothing", {Keys("7"), Key(WXK_BACK)}, "70 00 00 00",
       "ID_TXT_KEY_ID_01", 1},
      {"a pasted non-hex text is dropped", {Paste("zz")}, "00 00 00 00", "ID_TXT_KEY_ID_01", 0},
      {"the hex digit of a mixed paste stays", {Paste("q"), Keys("e"), Paste("-")},
       "E0 00 00 00", "ID_TXT_KEY_ID_01", 1},
      {"a paste behind a full field carries its digit on", {Key(WXK_END), Paste("f")},
       "00 F0 00 00", "ID_TXT_KEY_ID_02", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto dlg = MakeAdd();
    wxString bytes;
    wxString focused;
    // No real caret position, so a case whose steps didn't run can't pass by accident.
    long caret = -1;
    ShowAndDo(*dlg, [&] {
      SetKeyIdLength(*dlg, 4);
      // Sets the active fields to "00", the known start of each case. The length has to be set
      // before, as only active fields are touched.
      Click(*dlg, "ID_BTN_MID");
      FocusAt(HexField(*dlg, "ID", 1), 0);
      for (const Step &step : c.steps) step(*dlg);
      bytes = RowText(*dlg, "ID", 4);
      focused = FocusedName(*dlg);
      // The cast to a reference throws if the focus ended up on something other than a text field.
      caret = dynamic_cast<wxTextCtrl &>(Child(*dlg, focused.utf8_str())).GetInsertionPoint();
    });
    EXPECT_EQ(bytes, c.bytes);
    EXPECT_EQ(focused, c.focused);
    EXPECT_EQ(caret, c.caret);
  }
}

TEST_F(HexByteRowTest, KeyFilterLetsOnlyHexDigitsAndCaretKeysThrough)
{
  struct Case {
    int code;
    bool shift;
    bool accepted;
  };
  // Letters come as upper-case key codes with or without Shift, so both are accepted up to F.
  // Shift with 5 is refused, as it would type a sign and not a digit. Tab passes, or the user
  // couldn't leave the field by keyboard.
  const Case cases[] = {
      {'A', false, true},           {'F', true, true},           {'G', false, false},
      {'Z', false, false},          {'0', false, true},          {'9', false, true},
      {'5', true, false},           {WXK_NUMPAD0, false, true},  {WXK_NUMPAD9, false, true},
      {WXK_HOME, false, true},      {WXK_END, false, true},      {WXK_LEFT, false, true},
      {WXK_RIGHT, false, true},     {WXK_NUMPAD_HOME, false, true},
      {WXK_NUMPAD_END, false, true}, {WXK_NUMPAD_LEFT, false, true},
      {WXK_NUMPAD_RIGHT, false, true}, {WXK_TAB, false, true}, {WXK_BACK, false, false},
      {WXK_DELETE, false, false},   {WXK_UP, false, false},      {WXK_DOWN, false, false},
      {WXK_INSERT, true, false},    {'V', false, false},         {' ', false, false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(HexByteRow::IsAcceptedKey(c.code, c.shift), c.accepted)
        << "key " << c.code << (c.shift ? " with Shift" : "");
  }
}

TEST_F(HexByteRowTest, KeyIdLengthEnablesLeadingFieldsAndKeepsTheirDigits)
{
  auto dlg = MakeAdd();
  wxString atFour, atSix, atTwo, enabledSix, enabledTwo;
  ShowAndDo(*dlg, [&] {
    SetKeyIdLength(*dlg, 4);
    Click(*dlg, "ID_BTN_MID");
    FocusAt(HexField(*dlg, "ID", 1), 0);
    TypeKeys(*dlg, "0a1b2c3d");
    atFour = RowText(*dlg, "ID", 8);
    // Fields 5 and 6 become active and start with "00"; the four typed bytes stay.
    SetKeyIdLength(*dlg, 6);
    atSix = RowText(*dlg, "ID", 8);
    enabledSix = RowEnabled(*dlg, "ID", 8);
    // Going down to 2 empties fields 3 to 6 and disables them.
    SetKeyIdLength(*dlg, 2);
    atTwo = RowText(*dlg, "ID", 8);
    enabledTwo = RowEnabled(*dlg, "ID", 8);
  });
  // Clear touches only the active fields; the random bytes behind them went with the length.
  EXPECT_EQ(atFour, "0A 1B 2C 3D    ");
  // RowText puts a blank between fields even when they are empty, so eight fields always give
  // seven blanks: here five between the six bytes and two behind them.
  EXPECT_EQ(atSix, "0A 1B 2C 3D 00 00  ");
  EXPECT_EQ(enabledSix, "++++++--");
  EXPECT_EQ(atTwo, "0A 1B      ");
  EXPECT_EQ(enabledTwo, "++------");
}

TEST_F(HexByteRowTest, ValueRowFollowsKeyTypeAndValueMode)
{
  auto dlg = MakeAdd();
  wxString aes256, singleDes, singleDesEnabled, setValue, setValueEnabled, backToRandom;
  ShowAndDo(*dlg, [&] {
    // Index 4 has 32 bytes, index 0 has 8 and index 3 has 24. Each later row is read past its
    // length, so that the empty fields behind it are checked too.
    ChooseKeyType(*dlg, 4);
    aes256 = RowText(*dlg, "VALUE", 32);
    ChooseKeyType(*dlg, 0);
    singleDes = RowText(*dlg, "VALUE", 10);
    singleDesEnabled = RowEnabled(*dlg, "VALUE", 10);
    ChooseKeyType(*dlg, 3);
    // Only in this mode can the fields be edited: 24 are enabled with "00" and the 25th stays
    // disabled. With random values even the fields within the length are disabled and show XX.
    ChooseValueMode(*dlg, true);
    setValue = RowText(*dlg, "VALUE", 25);
    setValueEnabled = RowEnabled(*dlg, "VALUE", 25);
    // Going back hides the entered bytes behind XX again.
    ChooseValueMode(*dlg, false);
    backToRandom = RowText(*dlg, "VALUE", 25);
  });
  wxString allXX;
  for (int i = 0; i < 32; ++i) allXX << (i ? " " : "") << "XX";
  EXPECT_EQ(aes256, allXX);
  EXPECT_EQ(singleDes, "XX XX XX XX XX XX XX XX  ");
  EXPECT_EQ(singleDesEnabled, "----------");
  wxString zeros24;
  for (int i = 0; i < 24; ++i) zeros24 << (i ? " " : "") << "00";
  EXPECT_EQ(setValue, zeros24 + " ");
  EXPECT_EQ(setValueEnabled, wxString('+', 24) + "-");
  wxString xx24;
  for (int i = 0; i < 24; ++i) xx24 << (i ? " " : "") << "XX";
  EXPECT_EQ(backToRandom, xx24 + " ");
}

TEST_F(HexByteRowTest, AFieldWithoutTwoDigitsFailsAndADisabledOnePasses)
{
  auto dlg = MakeAdd();
  wxString info, focused;
  bool selected = false;
  int result = ShowAndDo(*dlg, [&] {
    SetKeyIdLength(*dlg, 3);
    Click(*dlg, "ID_BTN_MID");
    Field(*dlg, "ID_TXT_KEY_LABEL").SetValue("Key");
    // Field 2 selected and replaced by one digit, as a user can.
    wxTextCtrl &second = HexField(*dlg, "ID", 2);
    // With "00" selected, the typed 7 replaces both digits and leaves a field of one character,
    // which overtyping at the caret can't produce.
    second.SetFocus();
    second.SelectAll();
    Press(*dlg, '7', '7');
    Click(*dlg, "ID_BTN_LEFT");
    info = InfoOf(*dlg);
    focused = FocusedName(*dlg);
    selected = WholeTextSelected(HexField(*dlg, "ID", 2));
  });
  // The refused value keeps the dialog open and leads the user to the bad field, with its text
  // selected but not altered.
  EXPECT_EQ(result, kStillOpen);
  EXPECT_EQ(info, "Please input a valid hex value.");
  EXPECT_EQ(focused, "ID_TXT_KEY_ID_02");
  EXPECT_TRUE(selected);
  EXPECT_EQ(HexField(*dlg, "ID", 2).GetValue(), "7");

  // Fields behind the length are empty and disabled, and pass.
  auto ok = MakeAdd();
  // Neither label nor bytes are touched here, so the dialog's own starting values have to pass the
  // check together with the empty fields behind the length.
  result = ShowAndDo(*ok, [&] {
    SetKeyIdLength(*ok, 3);
    Click(*ok, "ID_BTN_LEFT");
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(ok->m_keyInfo.nKeyIdLength, 3u);
}

TEST_F(HexByteRowTest, TypingEmptiesTheInfoLine)
{
  auto dlg = MakeAdd();
  wxString before, after;
  ShowAndDo(*dlg, [&] {
    // Emptying the label is enough to bring up the message; no button is pressed.
    Field(*dlg, "ID_TXT_KEY_LABEL").SetValue("");
    before = InfoOf(*dlg);
    FocusAt(HexField(*dlg, "ID", 1), 0);
    // The digit goes into a hex field and not into the label, so the line is emptied although the
    // label is still missing.
    TypeKeys(*dlg, "1");
    after = InfoOf(*dlg);
  });
  EXPECT_EQ(before, "Please enter a valid key label.");
  EXPECT_EQ(after, "");
}

}  // namespace
