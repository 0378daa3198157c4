// The bytes of the details file: the header with the time of writing, then one line per row,
// label and value separated by TABs by the label's length; UTF-8 and CR LF throughout.
#include <gtest/gtest.h>

#include "app/frame/details_file.h"

namespace {

TEST(LogicDetailsFile, HeaderRowsAndLineEnds) {
  const DetailsFileRows rows{{"Slot Flags", "CKF_TOKEN_PRESENT"},
                             {"Token Serial Number", "VT00000077"},
                             {"Label", "J\xC3\xBCrgen"}};
  const std::string rule(56, '=');
  const std::string expected = rule + "\r\n" + "TAVLEN Log created at Thu Dec 17 00:01:07 2026\r\n" +
                               rule + "\r\n" + "\r\n" + "Slot Flags\t\tCKF_TOKEN_PRESENT\r\n" +
                               "Token Serial Number\tVT00000077\r\n" + "Label\t\t\tJ\xC3\xBCrgen\r\n";
  DetailsFileRows utf8Rows = rows;
  utf8Rows[2].second = wxString::FromUTF8("J\xC3\xBCrgen");
  EXPECT_EQ(BuildDetailsFileText(utf8Rows, "Thu Dec 17 00:01:07 2026"), expected);
}

TEST(LogicDetailsFile, TabsByLabelLength) {
  const struct {
    const char *label;
    const char *separator;
  } cases[] = {{"", "\t\t\t"},       {"12345678", "\t\t\t"},       {"123456789", "\t\t"},
               {"123456789012345", "\t\t"}, {"1234567890123456", "\t"}};
  for (const auto &c : cases) EXPECT_EQ(DetailsSeparator(c.label), c.separator) << c.label;
}

}  // namespace
