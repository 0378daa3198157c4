// Texts as the module takes them. PINs, labels and passwords become one byte per UTF-16 code
// unit (its low 8 bits, no character set conversion), file paths this platform's UTF-8.
// The bytes are wiped when the buffer goes, since most of them are PINs.
#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include <cstddef>
#include <vector>

class ModuleText {
public:
  // A zero-filled buffer of `size` bytes; a text of more than `size` units does not fit and
  // leaves the buffer zero.
  static ModuleText Fixed(const wxString &text, std::size_t size);
  // length + 1 bytes ending with a NUL.
  static ModuleText Terminated(const wxString &text);
  static ModuleText Utf8Terminated(const wxString &text);

  ModuleText(ModuleText &&) = default;
  // Assigning would free the old bytes unwiped.
  ModuleText &operator=(ModuleText &&) = delete;
  ~ModuleText();

  bool Fits() const { return m_fits; }
  CK_BYTE_PTR Data() { return m_bytes.data(); }
  // Units of the text (or UTF-8 bytes of a path), without the NUL.
  CK_ULONG Length() const { return m_length; }

private:
  ModuleText(std::size_t size, CK_ULONG length, bool fits);

  std::vector<CK_BYTE> m_bytes;
  CK_ULONG m_length;
  bool m_fits;
};
