/*
 * Runs the reader selection from script to returned name and compares four records of each run:
 * the result, the caller's buffer, the trace and the host's transcript. Readers are set up before
 * Play, and a hook can change readers or inject faults while the script runs. Most tests finish by
 * checking that no service context or reader list is left over, whether the dialog succeeded or
 * failed.
 */
#include "reader_dialog_fixture.h"

#include "winscard/winscard_sim_control.h"

namespace {

using Lines = std::vector<std::string>;
constexpr DWORD kCancelled = 0x8010006E;

const Lines kChosenTrace = {"Loading resources", "Loading Dialog", "Dialog Loaded", "Retrieving data",
                            "Data Retrieved"};
const Lines kCancelledTrace = {"Loading resources", "Loading Dialog", "Dialog Loaded",
                               "Action was cancelled by the user"};

void ExpectServiceClean()
{
  EXPECT_EQ(winscardsim_open_contexts(), 0u) << "the dialog releases its context";
  EXPECT_EQ(winscardsim_allocated_lists(), 0u) << "every reader list is freed";
}

TEST_F(ReaderDialogTest, ListsSortedWithTheFirstPreselectedAndOkReturnsIt)
{
  MakeReaders({"Zeta Reader", "alpha reader", "Mid Reader"});
  DialogRun run = Play("ok");
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.reader, u"alpha reader");
  EXPECT_EQ(run.trace, kChosenTrace);
  EXPECT_EQ(run.transcript, (Lines{"dialog Tarvonic KSP v4.2", "text Please select a smart card",
                                   "entry alpha reader", "entry Mid Reader", "entry Zeta Reader",
                                   "selected alpha reader", "action ok", "ended ok alpha reader"}));
  ExpectServiceClean();
}

TEST_F(ReaderDialogTest, TheChosenEntryIsHandedBack)
{
  MakeReaders({"Reader C", "Reader A", "Reader B"});
  struct Case {
    const char *script;
    const char16_t *reader;
  };
  // Indexes count from 0 in the sorted list A, B, C, not in the order the readers were made, so #2
  // is Reader C. In the last case #1 picks Reader B, but opening the list afterwards resets the
  // choice to Reader A.
  const Case cases[] = {
      {"choose Reader B\nok", u"Reader B"},
      {"choose #2\nok", u"Reader C"},
      {"choose Reader C\nchoose #0\nok", u"Reader A"},
      {"choose #1\nopen\nok", u"Reader A"},   // a refresh selects the first entry again
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.script);
    DialogRun run = Play(c.script);
    EXPECT_EQ(run.result, 0u);
    EXPECT_EQ(run.reader, c.reader);
  }
  ExpectServiceClean();
}

// The hook adds the reader when the script reaches "open", before the list is refreshed. IndexOf
// gives the first occurrence, so a position after the refresh proves that the opening list lacked
// it. Reader B sorts before Reader M and so becomes the selected entry.
TEST_F(ReaderDialogTest, AReaderPluggedInAfterOpeningIsListedAtTheNextDropDown)
{
  MakeReaders({"Reader M"});
  DialogRun run = Play("open\nchoose Reader B\nok", [this](const std::string &line) {
    if (line == "open") AddReader("Reader B");
  });
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.reader, u"Reader B");
  const int refresh = IndexOf(run.transcript, "action open");
  ASSERT_GT(refresh, 0);
  EXPECT_GT(IndexOf(run.transcript, "entry Reader B"), refresh) << "not listed before the drop-down";
  EXPECT_EQ(Lines(run.transcript.begin() + refresh + 1, run.transcript.begin() + refresh + 4),
            (Lines{"entry Reader B", "entry Reader M", "selected Reader B"}));
}

// A script that runs out without "ok" counts as a cancel, even after a choice, and an "ok" after
// "cancel" has no effect.
TEST_F(ReaderDialogTest, EveryOtherEndIsCancelledAndLeavesTheBuffer)
{
  MakeReaders({"Reader A", "Reader B"});
  for (const char *script : {"cancel", "escape", "close", "", "choose Reader B", "open\ncancel\nok",
                             "choose Unknown Reader\nok"}) {
    SCOPED_TRACE(script);
    DialogRun run = Play(script);
    EXPECT_EQ(run.result, kCancelled);
    EXPECT_EQ(run.reader, u"untouched");
    EXPECT_EQ(run.trace, kCancelledTrace);
    EXPECT_EQ(run.transcript.back(), "ended cancel");
  }
  ExpectServiceClean();
}

TEST_F(ReaderDialogTest, AnUnlistedChoiceIsNotedAsAScriptError)
{
  MakeReaders({"Reader A"});
  DialogRun run = Play("choose Reader Z\nok");
  EXPECT_EQ(run.result, kCancelled);
  EXPECT_GE(IndexOf(run.transcript, "script error no entry Reader Z"), 0);
  EXPECT_EQ(IndexOf(run.transcript, "action ok"), -1) << "the script stops at the error";
}

// The buffer has 1024 characters and the last is kept for the terminator, so a name of 1024 is cut
// to 1023 while one of 1023 fits whole. The reset at the start of each round comes before the
// attach, so that only the new name is listed.
TEST_F(ReaderDialogTest, LongNamesAreHandedBackWholeUpTo1023Characters)
{
  MakeReaders({});
  struct Case {
    std::size_t length;
    std::size_t expected;
  };
  for (const Case &c : {Case{1022, 1022}, Case{1023, 1023}, Case{1024, 1023}, Case{1500, 1023}}) {
    SCOPED_TRACE(c.length);
    winscardsim_reset();
    const std::string name(c.length, 'R');
    ASSERT_EQ(winscardsim_attach_foreign_reader(name.c_str()), 0);
    DialogRun run = Play("ok");
    EXPECT_EQ(run.result, 0u);
    EXPECT_TRUE(run.terminated);
    EXPECT_EQ(run.reader, std::u16string(c.expected, u'R'));
  }
}

// Each failure is traced once before the cancel line and leaves the caller's buffer untouched. A
// fault named in the case is armed before Play and hits the opening. For the drop-down the hook
// arms it at "open", so the first listing still succeeds. "X" fails as the first name the service
// gives, although "Reader B" would sort before it.
TEST_F(ReaderDialogTest, FailuresEndTheDialogAsCancelled)
{
  struct Case {
    const char *what;
    std::vector<std::string> readers;
    const char *function;   // a fault at the dialog's opening, if any
    LONG code;
    const char *script;
    std::function<void(const std::string &)> hook;
    std::string failure;
  };
  auto failListingAtOpen = [](const std::string &line) {
    if (line == "open") winscardsim_fail_next("SCardListReadersW", 1, SCARD_E_SERVICE_STOPPED);
  };
  const Case cases[] = {
      {"no context", {"Reader A"}, "SCardEstablishContext", SCARD_E_NO_SERVICE, "ok", nullptr,
       "SCardEstablishContext Failed: 0x8010001D"},
      {"listing fails", {"Reader A"}, "SCardListReadersW", SCARD_E_SERVICE_STOPPED, "ok", nullptr,
       "SCardListReaders Failed: 0x8010001E"},
      {"no reader", {}, nullptr, 0, "ok", nullptr, "SCardListReaders Failed: 0x8010002E"},
      {"first name too short", {"X", "Reader B"}, nullptr, 0, "ok", nullptr, "No cards/tokens were detected."},
      {"listing fails at the drop-down", {"Reader A"}, nullptr, 0, "open\nok", failListingAtOpen,
       "SCardListReaders Failed: 0x8010001E"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    winscardsim_reset();
    MakeReaders(c.readers);
    if (c.function) {
      ASSERT_EQ(winscardsim_fail_next(c.function, 1, c.code), 0);
    }
    DialogRun run = Play(c.script, c.hook);
    EXPECT_EQ(run.result, kCancelled);
    EXPECT_EQ(run.reader, u"untouched");
    EXPECT_EQ(run.trace, (Lines{"Loading resources", "Loading Dialog", "Dialog Loaded", c.failure,
                                "Action was cancelled by the user"}));
    EXPECT_EQ(run.transcript.back(), "ended cancel");
    EXPECT_GE(IndexOf(run.transcript, "failed " + c.failure), 0);
    EXPECT_EQ(IndexOf(run.transcript, "action ok"), -1) << "OK never reaches an ended dialog";
    ExpectServiceClean();
  }
}

// The same two names in the other order work, so the length check applies to the first name alone.
TEST_F(ReaderDialogTest, AOneCharacterNameAfterTheFirstIsListed)
{
  MakeReaders({"Reader B", "X"});
  DialogRun run = Play("choose X\nok");
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.reader, u"X");
}

// Play always passes a buffer, so the host is set up by hand here. The script's "ok" must not
// succeed without a place for the name, and the missing trace callback must be tolerated.
TEST_F(ReaderDialogTest, WithoutABufferNothingIsChosen)
{
  MakeReaders({"Reader A"});
  velstor::UseDialogHost(std::make_shared<velstor::ScriptedDialogHost>(*velstor::ParseDialogScript("ok"), nullptr));
  EXPECT_EQ(velstor::SelectCardReader(nullptr, nullptr), kCancelled);
  ExpectServiceClean();
}

// Names that differ only in case are ordered by code unit, so "READER A" comes before "reader a".
// The input has "reader b" before "Reader B", so a stable sort that only ignored case would leave
// them the wrong way round. "_x" comes last because the underscore (5F) lies after the capital
// letters but before the small ones, which fixes the comparison to upper case.
TEST(ReaderListOrder, SortsLetterCaseAsideThenByCodeUnit)
{
  std::vector<std::u16string> names = {u"reader b", u"Reader B", u"READER A", u"Reader", u"reader a", u"_x"};
  std::stable_sort(names.begin(), names.end(), velstor::ListOrderLess);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Reader", u"READER A", u"reader a", u"Reader B", u"reader b",
                                                u"_x"}));
}

}  // namespace
