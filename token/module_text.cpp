/*
 * Turns toolkit strings into byte buffers for the module. Fixed and Terminated measure the text,
 * allocate a zeroed buffer and then copy the low bytes in, while a path is copied as its UTF-8
 * bytes. Measuring and copying share ForEachUtf16Unit, so the count checked against the buffer
 * equals the number of bytes written.
 */
#include "token/module_text.h"

#include <openssl/crypto.h>

#include <cstring>

namespace {

// Calls unit(u) for each UTF-16 code unit of text, as on a system whose wide strings are
// UTF-16: a character above U+FFFF counts as its two surrogates.
template <typename Unit>
void ForEachUtf16Unit(const wxString &text, Unit &&unit)
{
  for (const wxUniChar c : text) {
    const wxUint32 value = c.GetValue();
    if (value > 0xFFFF) {
      // U+1F600 gives offset 0xF600 and so the units 0xD83D and 0xDE00, which CopyLowBytes stores
      // as 3D 00.
      const wxUint32 offset = value - 0x10000;
      unit(0xD800 + (offset >> 10));
      unit(0xDC00 + (offset & 0x3FF));
    } else {
      unit(value);
    }
  }
}

std::size_t Utf16Length(const wxString &text)
{
  std::size_t count = 0;
  ForEachUtf16Unit(text, [&count](wxUint32) { ++count; });
  return count;
}

void CopyLowBytes(const wxString &text, CK_BYTE *out)
{
  ForEachUtf16Unit(text, [&out](wxUint32 unit) { *out++ = static_cast<CK_BYTE>(unit & 0xFF); });
}

}  // namespace

ModuleText::ModuleText(std::size_t size, CK_ULONG length, bool fits)
    : m_bytes(size, 0), m_length(length), m_fits(fits)
{
}

ModuleText::~ModuleText()
{
  // The vector is empty after a move, so only the object now holding the bytes wipes them.
  if (!m_bytes.empty()) {
    OPENSSL_cleanse(m_bytes.data(), m_bytes.size());
  }
}

ModuleText ModuleText::Fixed(const wxString &text, std::size_t size)
{
  const std::size_t length = Utf16Length(text);
  if (length > size) {
    return ModuleText(size, 0, false);
  }
  ModuleText result(size, length, true);
  CopyLowBytes(text, result.Data());
  return result;
}

ModuleText ModuleText::Terminated(const wxString &text)
{
  const std::size_t length = Utf16Length(text);
  // The extra byte keeps its zero fill and is the NUL.
  ModuleText result(length + 1, length, true);
  CopyLowBytes(text, result.Data());
  return result;
}

ModuleText ModuleText::Utf8Terminated(const wxString &text)
{
  const wxScopedCharBuffer utf8 = text.utf8_str();
  ModuleText result(utf8.length() + 1, utf8.length(), true);
  std::memcpy(result.Data(), utf8.data(), utf8.length());
  return result;
}
