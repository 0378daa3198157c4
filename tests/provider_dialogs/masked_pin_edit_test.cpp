// The masked PIN edit: the text it holds after each sequence of edits, the masking of every
// cell with the pad entry of its position, and the checks against the control.
#include "masked_pin_edit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using velstor::MaskedPinEdit;

std::u16string Real(const MaskedPinEdit &edit)
{
  const velstor::SecureText text = edit.GetRealText();
  return std::u16string(text.begin(), text.end());
}

// A cell holds the character XORed with the pad entry of its index, so the same XOR on the
// expected text gives the stored value. Only as many cells as the expected text has are read; the
// callers check the length separately.
void ExpectMaskedByPosition(const MaskedPinEdit &edit, const std::u16string &expected)
{
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(edit.StoredCell(i), static_cast<char16_t>(expected[i] ^ edit.PadAt(i))) << "cell " << i;
}

struct EditCase {
  const char *what;
  std::function<void(MaskedPinEdit &)> edits;
  std::u16string text;
  std::size_t caret;
  // The case with 33 characters runs with 0, so 0 must not cut the text there.
  std::size_t limit = 0;
};

// GoogleTest prints a parameter through this operator, so a failure names its case.
std::ostream &operator<<(std::ostream &out, const EditCase &c) { return out << c.what; }

class EditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditTable, HoldsTheTypedTextMaskedAndShowsOnlyStars)
{
  MaskedPinEdit edit(GetParam().limit);
  GetParam().edits(edit);
  EXPECT_EQ(Real(edit), GetParam().text);
  EXPECT_EQ(edit.Caret(), GetParam().caret);
  EXPECT_EQ(edit.MaskedText(), std::u16string(GetParam().text.size(), u'*'));
  ExpectMaskedByPosition(edit, GetParam().text);
}

// Shift moves never leave a selection that typing would replace. After "abc", shift+left puts the
// caret at 2, so "x" gives "abxc" with the caret at 3; shift+right from the start leaves it at 0,
// so "x" gives "xabc". A paste is cut to the room left: 4 characters of 16 leave 12, so "m" and
// "n" are dropped and the old text stays behind the paste. A caret of 3 in a text of 2 is an
// impossible state and empties the edit.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditTable,
    ::testing::Values(
        EditCase{"three typed", [](MaskedPinEdit &e) { e.Type(u"abc"); }, u"abc", 3},
        EditCase{"backspace", [](MaskedPinEdit &e) { e.Type(u"abc"); e.Backspace(); }, u"ab", 2},
        EditCase{"insert between",
                 [](MaskedPinEdit &e) { e.Type(u"ac"); e.Left(); e.Type(u"b"); }, u"abc", 2},
        EditCase{"delete before second",
                 [](MaskedPinEdit &e) { e.Type(u"abc"); e.Home(); e.Right(); e.Delete(); }, u"ac", 1},
        EditCase{"paste at end", [](MaskedPinEdit &e) { e.Type(u"ab"); e.Type(u"cde"); }, u"abcde", 5},
        EditCase{"shift+left collapses to the start",
                 [](MaskedPinEdit &e) { e.Type(u"abc"); e.ShiftLeft(); e.Type(u"x"); }, u"abxc", 3},
        EditCase{"shift+right keeps the caret",
                 [](MaskedPinEdit &e) { e.Type(u"abc"); e.Home(); e.ShiftRight(); e.Type(u"x"); }, u"xabc", 1},
        EditCase{"shift+home clears", [](MaskedPinEdit &e) { e.Type(u"abc"); e.ShiftHome(); }, u"", 0},
        EditCase{"shift+end clears", [](MaskedPinEdit &e) { e.Type(u"abc"); e.Home(); e.ShiftEnd(); }, u"", 0},
        EditCase{"backspace at the start", [](MaskedPinEdit &e) { e.Type(u"ab"); e.Home(); e.Backspace(); }, u"ab", 0},
        EditCase{"delete at the end", [](MaskedPinEdit &e) { e.Type(u"ab"); e.Delete(); }, u"ab", 2},
        EditCase{"left and right stop at the ends",
                 [](MaskedPinEdit &e) { e.Type(u"ab"); e.Right(); e.Home(); e.Left(); e.Type(u"x"); }, u"xab", 1},
        EditCase{"a seventeenth character is dropped",
                 [](MaskedPinEdit &e) { e.Type(u"0123456789abcdef"); e.Type(u"g"); }, u"0123456789abcdef", 16, 16},
        EditCase{"a paste is cut at the limit",
                 [](MaskedPinEdit &e) { e.Type(u"0123"); e.Home(); e.Type(u"abcdefghijklmn"); },
                 u"abcdefghijkl0123", 12, 16},
        EditCase{"the 33rd character wraps the pad",
                 [](MaskedPinEdit &e) { e.Type(std::u16string(33, u'7')); }, std::u16string(33, u'7'), 33},
        EditCase{"a caret beyond the text clears", [](MaskedPinEdit &e) { e.Type(u"ab"); e.SetCaret(3); }, u"", 0}));

// Inserting "b" moves "c" from cell 1 to cell 2, where it must be masked again with pad entry 2;
// with the old mask it would be read back as another character. The pad repeats after 32 entries,
// so cell 32 uses entry 0.
TEST(MaskedPinEdit, AMovedCharacterIsMaskedWithThePadOfItsNewPosition)
{
  MaskedPinEdit edit;
  edit.Type(u"ac");
  const char16_t before = edit.StoredCell(1);
  edit.Left();
  edit.Type(u"b");
  EXPECT_EQ(before, static_cast<char16_t>(u'c' ^ edit.PadAt(1)));
  EXPECT_EQ(edit.StoredCell(2), static_cast<char16_t>(u'c' ^ edit.PadAt(2)));
  EXPECT_EQ(edit.PadAt(32), edit.PadAt(0));
}

TEST(MaskedPinEdit, EachEditDrawsAPadOfItsOwn)
{
  MaskedPinEdit first;
  MaskedPinEdit second;
  bool differ = false;
  // Single entries may match by chance, so one difference is enough.
  for (std::size_t i = 0; i < MaskedPinEdit::kPadSize; ++i) differ = differ || first.PadAt(i) != second.PadAt(i);
  EXPECT_TRUE(differ);
}

// The source succeeds four times and fails on the fifth call. The count of 5 shows that the
// constructor stops at the first failure instead of going on with a partly drawn pad.
TEST(MaskedPinEdit, AFailedDrawOfThePadThrows)
{
  int calls = 0;
  const MaskedPinEdit::RandomSource failing = [&](unsigned char *, std::size_t) { return ++calls < 5; };
  try {
    MaskedPinEdit edit(16, failing);
    FAIL() << "no exception";
  } catch (const velstor::PadError &error) {
    EXPECT_STREQ(error.what(), "Failed to generate random number");
  }
  EXPECT_EQ(calls, 5);
}

TEST(MaskedPinEdit, ClearTextEmptiesTheEdit)
{
  MaskedPinEdit edit;
  edit.Type(u"1234");
  edit.ClearText();
  EXPECT_EQ(edit.Count(), 0u);
  EXPECT_EQ(edit.Caret(), 0u);
  EXPECT_TRUE(edit.GetRealText().empty());
}

struct ControlCase {
  const char *what;
  std::u16string controlText;   // what the control holds after its own change
  std::size_t caret;
  bool consistent;
  std::u16string text;          // the PIN afterwards
};

std::ostream &operator<<(std::ostream &out, const ControlCase &c) { return out << c.what; }

class ControlChangeTable : public ::testing::TestWithParam<ControlCase> {};

// The edit holds "ab" with the caret at the end before the control changes.
TEST_P(ControlChangeTable, TakesOneChangeAtTheCaretOrClearsBoth)
{
  MaskedPinEdit edit(16);
  edit.Type(u"ab");
  EXPECT_EQ(edit.ApplyControlChange(GetParam().controlText, GetParam().caret), GetParam().consistent);
  EXPECT_EQ(Real(edit), GetParam().text);
  EXPECT_EQ(edit.MaskedText(), std::u16string(GetParam().text.size(), u'*'));
  ExpectMaskedByPosition(edit, GetParam().text);
}

// The length difference from the two stars of "ab" tells what happened, and the caret tells where.
// For "*xy*" with the caret at 3, two characters were added and they end at the caret, so "xy"
// goes in at 1 and gives "axyb". For "*" with the caret at 1, one character after the caret is
// gone, which leaves "a". Outside the inserted part the control may hold only stars: "c**" with
// the caret at 3 would make the last star the insertion and leave "c" unexplained. Each rejected
// case empties the PIN.
INSTANTIATE_TEST_SUITE_P(
    Changes, ControlChangeTable,
    ::testing::Values(ControlCase{"typed at the end", u"**c", 3, true, u"abc"},
                      ControlCase{"pasted in the middle", u"*xy*", 3, true, u"axyb"},
                      ControlCase{"deleted at the caret", u"*", 1, true, u"a"},
                      ControlCase{"no change", u"**", 1, true, u"ab"},
                      ControlCase{"caret before the inserted text", u"**c", 1, false, u""},
                      ControlCase{"caret beyond the text", u"***", 4, false, u""},
                      ControlCase{"a typed character replaced a star", u"*c", 2, false, u""},
                      ControlCase{"deletion beyond the end", u"*", 2, false, u""},
                      ControlCase{"a star among the insertion is not a star elsewhere", u"c**", 3, false, u""},
                      ControlCase{"over the limit", std::u16string(2, u'*') + std::u16string(15, u'x'), 17, false, u""}));

// The caret passed is 2 while typing left the model's at 3, and the check still succeeds; a wrong
// number of stars does not, and it empties the edit.
TEST(MaskedPinEdit, AControlThatDiffersFromTheModelClearsIt)
{
  MaskedPinEdit edit;
  edit.Type(u"abc");
  EXPECT_TRUE(edit.CheckControl(u"***", 2));
  EXPECT_EQ(Real(edit), u"abc");
  EXPECT_FALSE(edit.CheckControl(u"**", 2));
  EXPECT_EQ(edit.Count(), 0u);
}

}  // namespace
