// Spaced hexadecimal texts ("0A 1B 2C") of key IDs and key values, split into pairs and
// turned into bytes.
#pragma once

#include <cstddef>

#include <wx/string.h>

// The index-th two-digit pair of the blank-free text, as far as the text has it; empty when
// the index is not below the count.
wxString GetHexPair(wxString text, std::size_t index, std::size_t count);

// Buffer size the secret key manager converts into.
constexpr std::size_t kHexBytesCapacity = 256;

// Splits the text at blanks (runs and ends give no empty parts), zeroes as many bytes as
// there are parts, then reads the parts in order; a part that is not exactly two
// hexadecimal digits ends the conversion. Never writes past `capacity`. Returns the number
// of bytes read.
std::size_t HexStringToBytes(const wxString &text, unsigned char *buffer, std::size_t capacity);
