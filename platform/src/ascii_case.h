// ASCII case folding: the registry's names and the file-name endings compare this way.
#pragma once

#include <string>
#include <string_view>

namespace platform::detail {

template <typename Char>
constexpr Char FoldAscii(Char c) {
  return (c >= Char('A') && c <= Char('Z')) ? Char(c - Char('A') + Char('a')) : c;
}

template <typename Char>
bool EqualIgnoringAsciiCase(std::basic_string_view<Char> a, std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

template <typename Char>
std::basic_string<Char> FoldedAscii(std::basic_string_view<Char> text) {
  std::basic_string<Char> folded(text);
  for (Char &c : folded) c = FoldAscii(c);
  return folded;
}

}  // namespace platform::detail
