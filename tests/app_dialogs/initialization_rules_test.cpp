// What a token initialisation takes from the settings: the label as the token stores it,
// one byte per character.
#include "app/dialogs/initialization_rules.h"

#include <gtest/gtest.h>

namespace {

struct LabelCase {
  const char *what;
  const char *utf8;
  bool accepted;
};

TEST(InitializationRules, TheLabelTakesAnyOneByteCharacterUpToTheFieldsLength)
{
  const LabelCase cases[] = {
      {"plain", "VELDA", true},
      {"Latin-1 letters", "Caf\xC3\xA9 M\xC3\xBCller \xC3\x85\xC3\xA6\xC3\xB8 \xC3\xBF", true},
      {"32 characters, Latin-1 among them", "\xC3\xA9" "BCDEFGHIJKLMNOPQRSTUVWXYZ012345", true},
      {"33 characters", "\xC3\xA9" "BCDEFGHIJKLMNOPQRSTUVWXYZ0123456", false},
      {"a character above 0xFF", "\xC5\x81" "ABEL", false},
  };
  for (const LabelCase &c : cases) {
    SCOPED_TRACE(c.what);
    const wxString label = wxString::FromUTF8(c.utf8);
    EXPECT_EQ(CheckInitLabel(label).empty(), c.accepted) << CheckInitLabel(label);
  }
}

}  // namespace
