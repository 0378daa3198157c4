/*
 * Builds the whole details text in memory and returns it, writing no file itself. Each line is put
 * together as a wxString and converted to UTF-8 before its line end is added.
 */
#include "app/frame/details_file.h"

namespace {

constexpr const char *kLineEnd = "\r\n";
constexpr std::size_t kRuleLength = 56;

}  // namespace

wxString DetailsSeparator(const wxString &label) {
  if (label.length() <= 8) return "\t\t\t";
  if (label.length() <= 15) return "\t\t";
  return "\t";
}

std::string BuildDetailsFileText(const DetailsFileRows &rows, const wxString &now) {
  const std::string rule(kRuleLength, '=');
  std::string text = rule + kLineEnd;
  text += wxString::Format("%s Log created at %s", "TAVLEN", now).utf8_string() + kLineEnd;
  text += rule + kLineEnd;
  text += kLineEnd;
  // With no rows the result is just the header and its blank line.
  for (const auto &[label, value] : rows) {
    text += (label + DetailsSeparator(label) + value).utf8_string() + kLineEnd;
  }
  return text;
}
