// The PIN dialog model: what each answer of the token to the vendor login does to the
// dialog, the PIN's bytes and the caption's label.
#include "pin_dialog_context.h"

#include "host_choice.h"
#include "pin_dialog.h"
#include "show_pin_dialog.h"
#include "platform/winscard.h"

#include <gtest/gtest.h>

namespace {

using velstor::PinDialog;
using velstor::SecureText;

// Goes through iterators because the dialog takes the PIN as SecureText, while the cases are
// written as UTF-16 literals.
SecureText Text(const std::u16string &text) { return SecureText(text.begin(), text.end()); }

// One row of the table: the token's answer to a single login with "1234" and the state expected
// afterwards. A row with ended false leaves result at 0, and that 0 is never compared.
struct AnswerCase {
  const char *what;
  CK_RV rv;
  bool ended;
  LONG result;          // once ended
  std::string errorText;
  bool locked;
  bool cached;
};

// GoogleTest prints a parameter through this operator, so a failing row is named by its text
// instead of a dump of its bytes.
std::ostream &operator<<(std::ostream &out, const AnswerCase &c) { return out << c.what; }

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, DecidesTheDialogsNextState)
{
  const AnswerCase &c = GetParam();
  // Just one answer is queued. RecordingContext returns CKR_OK once its list is empty, so the
  // check on logins below also rules out an unnoticed second attempt.
  RecordingContext context({c.rv});
  PinDialog dialog(context, u"TOKEN", nullptr);
  dialog.OnInitDialog();
  dialog.OnBnClickedOk(Text(u"1234"));
  EXPECT_EQ(context.logins, std::vector<std::string>{"1234"});
  EXPECT_EQ(dialog.Ended(), c.ended);
  if (c.ended) {
    EXPECT_EQ(dialog.Result(), c.result);
  }
  EXPECT_EQ(dialog.View().errorText, c.errorText);
  EXPECT_EQ(dialog.View().pinEnabled, !c.locked);
  EXPECT_EQ(dialog.View().loginEnabled, !c.locked);
  EXPECT_EQ(context.cached, c.cached ? std::vector<std::string>{"1234"} : std::vector<std::string>{});
}

// The vendor login reports the tries left as a plain return value: 1, 3 and 14 keep the dialog
// open with a message. 15 is outside that range and goes through MapModuleStatus, giving
// 0x7000000F, which ends the dialog. CKR_USER_ALREADY_LOGGED_IN also ends it as OK, but only
// CKR_OK puts the PIN in the cache.
INSTANTIATE_TEST_SUITE_P(
    Answers, AnswerTable,
    ::testing::Values(
        AnswerCase{"accepted", CKR_OK, true, velstor::kDialogOk, "", false, true},
        AnswerCase{"three tries left", 3, false, 0, "Incorrect PIN. Retries left: 3", false, false},
        AnswerCase{"one try left", 1, false, 0, "Incorrect PIN. Retries left: 1", false, false},
        AnswerCase{"fourteen tries left", 14, false, 0, "Incorrect PIN. Retries left: 14", false, false},
        AnswerCase{"locked", CKR_PIN_LOCKED, false, 0, "Pin is locked", true, false},
        AnswerCase{"already logged in", CKR_USER_ALREADY_LOGGED_IN, true, velstor::kDialogOk, "", false, false},
        AnswerCase{"wrong with many tries", CKR_PIN_INCORRECT, true, 0x70000000 | CKR_PIN_INCORRECT, "", false, false},
        AnswerCase{"fifteen is no tries count", 15, true, 0x70000000 | 15, "", false, false}));

TEST(PinDialog, ALockedDialogTakesNoFurtherLogin)
{
  // The queued CKR_OK makes the test sharp: if the second OK click reached the token, the dialog
  // would end and logins would hold two entries.
  RecordingContext context({CKR_PIN_LOCKED, CKR_OK});
  PinDialog dialog(context, u"T", nullptr);
  dialog.OnInitDialog();
  dialog.OnBnClickedOk(Text(u"1111"));
  dialog.OnBnClickedOk(Text(u"2222"));
  EXPECT_EQ(context.logins.size(), 1u);
  EXPECT_FALSE(dialog.Ended());
  dialog.OnBnClickedCancel();
  EXPECT_EQ(dialog.Result(), velstor::kDialogCancel);
}

TEST(PinDialog, APinTheTokenCannotTakeEndsTheDialogWithoutALogin)
{
  const std::pair<std::u16string, LONG> cases[] = {{u"", ERROR_INVALID_PARAMETER},
                                                    {u"12\u01004", velstor::ERROR_NO_UNICODE_TRANSLATION}};
  for (const auto &[pin, result] : cases) {
    RecordingContext context;
    PinDialog dialog(context, u"T", nullptr);
    dialog.OnInitDialog();
    dialog.OnBnClickedOk(Text(pin));
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.Result(), result);
    EXPECT_TRUE(context.logins.empty());
  }
}

TEST(PinDialog, ThePinsBytesAreTheLowEightBitsOfEachCharacter)
{
  platform::SecureBytes bytes;
  // U+00E9 becomes the single byte 0xE9, not the two bytes of UTF-8, so four characters give four
  // bytes. A return of 0 means success.
  ASSERT_EQ(velstor::PinBytesFromText(Text(u"p\u00e9\u00ff1"), bytes), 0u);
  EXPECT_EQ(bytes, (platform::SecureBytes{'p', 0xE9, 0xFF, '1'}));
}

TEST(PinDialog, TheCaptionCarriesTheLabelWithoutTrailingBlanks)
{
  const std::pair<std::string, std::u16string> cases[] = {
      {"ABCDE", u"Enter PIN for ABCDE"}, {"", u"Enter PIN for "}, {"A B", u"Enter PIN for A B"},
      {"Caf\xE9", u"Enter PIN for Caf\u00e9"}};
  for (const auto &[label, caption] : cases) {
    // A token label is a fixed-width field filled up with blanks and has no terminator. "A B"
    // keeps its inner blank, and the empty label is a field of blanks only. A label added to the
    // cases must fit in kTokenLabelBytes, as the copy does not check it.
    unsigned char padded[velstor::kTokenLabelBytes];
    std::fill(std::begin(padded), std::end(padded), ' ');
    std::copy(label.begin(), label.end(), padded);
    RecordingContext context;
    PinDialog dialog(context, velstor::CaptionLabel(padded), nullptr);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.View().caption, caption);
    EXPECT_TRUE(dialog.View().errorText.empty());
    EXPECT_EQ(dialog.View().limit, 16u);
  }
}

TEST(PinDialog, TheOwnerWindowIsKeptOnly)
{
  RecordingContext context;
  int owner = 0;
  // Any distinct address will do as the owner, since only the pointer is compared.
  PinDialog dialog(context, u"T", &owner);
  EXPECT_EQ(dialog.Owner(), &owner);
}

// A host whose PIN edit cannot draw its pad, or that has no window at all.
class FailingHost : public velstor::DialogHost {
 public:
  explicit FailingHost(bool padFails) : padFails_(padFails) {}
  std::unique_ptr<velstor::ReaderDialogSession> OpenReaderSelection() override { return nullptr; }
  // The two failures take different routes: an exception for the pad, a null session for the
  // missing window.
  std::unique_ptr<velstor::PinDialogSession> OpenPinDialog() override
  {
    if (padFails_) throw velstor::PadError("Failed to generate random number");
    return nullptr;
  }

 private:
  bool padFails_;
};

TEST(ShowPinDialog, AnEditWithoutAPadEndsTheDialogAsAnInternalError)
{
  velstor::UseDialogHost(std::make_shared<FailingHost>(true));
  RecordingContext context;
  PinDialog dialog(context, u"T", nullptr);
  EXPECT_EQ(velstor::ShowPinDialog(dialog), NTE_INTERNAL_ERROR);
  EXPECT_TRUE(dialog.EditFailed());
  EXPECT_TRUE(context.logins.empty());

  velstor::UseDialogHost(std::make_shared<FailingHost>(false));
  // A new dialog is needed because the first one already has EditFailed set, which would hide what
  // the null session does.
  PinDialog noWindow(context, u"T", nullptr);
  const LONG result = velstor::ShowPinDialog(noWindow);
  EXPECT_NE(result, velstor::kDialogOk);
  EXPECT_NE(result, velstor::kDialogCancel);
  EXPECT_FALSE(noWindow.EditFailed());
  // The host outlives the test unless it is reset, and later dialogs in this process would then
  // fail too.
  velstor::UseDialogHost(nullptr);
}

}  // namespace
