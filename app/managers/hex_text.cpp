#include "app/managers/hex_text.h"

#include <algorithm>

#include <wx/tokenzr.h>

namespace {

int HexValue(wxUniChar c)
{
  const wxUniChar::value_type v = c.GetValue();
  if (v >= '0' && v <= '9') return static_cast<int>(v - '0');
  if (v >= 'A' && v <= 'F') return static_cast<int>(v - 'A' + 10);
  if (v >= 'a' && v <= 'f') return static_cast<int>(v - 'a' + 10);
  return -1;
}

}  // namespace

wxString GetHexPair(wxString text, std::size_t index, std::size_t count)
{
  text.Replace(" ", wxEmptyString);
  if (index >= count) return wxString();
  return text.Mid(2 * index, 2);
}

std::size_t HexStringToBytes(const wxString &text, unsigned char *buffer, std::size_t capacity)
{
  wxStringTokenizer parts(text, " ", wxTOKEN_STRTOK);
  std::fill(buffer, buffer + std::min(capacity, parts.CountTokens()), 0);
  std::size_t count = 0;
  while (parts.HasMoreTokens() && count < capacity) {
    const wxString part = parts.GetNextToken();
    if (part.length() != 2) break;
    const int high = HexValue(part[0]);
    const int low = HexValue(part[1]);
    if (high < 0 || low < 0) break;
    buffer[count++] = static_cast<unsigned char>(high * 16 + low);
  }
  return count;
}
