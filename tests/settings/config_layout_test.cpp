// The layout check, on its own and as the store applies it at start-up.
#include "settings/config_layout.h"
#include "settings/gormik_settings.h"
#include "settings_test_support.h"

#include <functional>

namespace {

using settings_test::DefaultLines;
using settings_test::JoinLines;

// One file text and whether the layout check must accept it. Both suites below take the name as
// the test's name, so names have to be unique and made of letters and digits.
struct LayoutCase {
  const char *name;
  // A function, so the text is built when a test asks for it and not while the table is
  // initialised.
  std::function<std::string()> contents;
  bool valid;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the case.
void PrintTo(const LayoutCase &layout, std::ostream *os) { *os << layout.name; }

// The index counts from 0 and is not checked, so it must lie within the default lines.
std::string WithLine(std::size_t index, const std::string &line) {
  auto lines = DefaultLines();
  lines[index] = line;
  return JoinLines(lines);
}

// Adds a line before the given index and keeps all the others, so the result has one line more
// than the defaults.
std::string WithInserted(std::size_t index, const std::string &line) {
  auto lines = DefaultLines();
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(index), line);
  return JoinLines(lines);
}

std::string Swapped(std::size_t first, std::size_t second) {
  auto lines = DefaultLines();
  std::swap(lines[first], lines[second]);
  return JoinLines(lines);
}

std::string WithoutLast() {
  auto lines = DefaultLines();
  lines.pop_back();
  return JoinLines(lines);
}

// Keys must be complete and in order with '=' directly after the name. Values may be empty or
// changed but must be valid UTF-8: in the last case C3 opens a two-byte sequence that 28 cannot
// continue. White space is tolerated after the last key, yet a blank line between keys is not.
const LayoutCase kLayoutCases[] = {
    {"Defaults", [] { return JoinLines(DefaultLines()); }, true},
    {"CrLfLineEnds", [] { return JoinLines(DefaultLines(), "\r\n"); }, true},
    {"TrailingBlankLines", [] { return JoinLines(DefaultLines()) + "\n\n\n"; }, true},
    {"TrailingWhiteSpace", [] { return JoinLines(DefaultLines()) + " \t\r\n  "; }, true},
    {"NoLineEndAfterLastKey", [] { auto t = JoinLines(DefaultLines()); t.pop_back(); return t; }, true},
    {"NonDefaultValues", [] { return WithLine(7, "BoolInstallCertificate=0"); }, true},
    {"EmptyValue", [] { return WithLine(0, "StrDefaultLanguage="); }, true},
    {"EmptyFile", [] { return std::string(); }, false},
    {"FirstKeyWithoutEquals", [] { return WithLine(0, "StrDefaultLanguageen"); }, false},
    {"KeyWithLongerName", [] { return WithLine(1, "BoolLaunchAtStartupX=1"); }, false},
    {"BlankBeforeEquals", [] { return WithLine(1, "BoolLaunchAtStartup =1"); }, false},
    {"FortyFourthKey", [] { return JoinLines(DefaultLines()) + "BoolExtra=1\n"; }, false},
    {"TextAfterLastKey", [] { return JoinLines(DefaultLines()) + "\n\nleftover"; }, false},
    {"FortyTwoKeys", WithoutLast, false},
    {"ReorderedKeys", [] { return Swapped(7, 8); }, false},
    {"ByteOrderMark", [] { return "\xEF\xBB\xBF" + JoinLines(DefaultLines()); }, false},
    {"CommentLine", [] { return WithInserted(3, "; a comment"); }, false},
    {"BlankLineBetweenKeys", [] { return WithInserted(20, ""); }, false},
    {"GroupHeader", [] { return WithInserted(0, "[General]"); }, false},
    {"InvalidUtf8Value", [] { return WithLine(10, "StrTokenLabel=\xC3\x28"); }, false},
};

class LayoutCheck : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutCheck, AcceptsExactlyTheFortyThreeKeysInOrder) {
  EXPECT_EQ(settings::HasExpectedLayout(GetParam().contents()), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Files, LayoutCheck, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Runs the same table through the store, so the check and its effect at start-up cannot drift
// apart unnoticed.
class StartupLayout : public settings_test::SystemRootTest,
                      public ::testing::WithParamInterface<LayoutCase> {};

// At start-up an invalid file is replaced by the defaults and a valid one is kept as it is.
TEST_P(StartupLayout, InvalidFileIsReplacedByDefaultsValidFileIsKept) {
  const std::string original = GetParam().contents();
  // The file has to exist before the store is constructed, since the layout is judged at start-up.
  WriteConfig(original);
  GORMIKSettings store;
  EXPECT_TRUE(store.IsConfigReady());
  if (GetParam().valid) {
    // Compared as whole text, so even CR LF line ends and trailing blanks have to survive.
    EXPECT_EQ(ReadConfig(), original);
  } else {
    EXPECT_EQ(ConfigLines(), DefaultLines());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, StartupLayout, ::testing::ValuesIn(kLayoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
