// Random PINs for token initialisation, and the scrambling that keeps a logged-in PIN out of
// plain sight in memory. Randomness comes from OpenSSL's generator; when it fails these
// functions throw std::runtime_error rather than hand out a weak PIN.
#pragma once

#include <cstdint>

#include <wx/string.h>

// A PIN of `length` characters: per = ceil(length / k) distinct characters from each of the
// k enabled classes (digits, upper-case, lower-case, symbols, in that order), cut to
// `length` from the end, then shuffled. Length 0 gives the empty text.
// Throws std::invalid_argument when no class is enabled, the length is negative, or a class
// would have to give more characters than its alphabet holds (per above 10 with digits, 26
// with letters, 32 with symbols). An empty text would let the initialise dialog's "draw
// again while equal to the other PIN" loop spin forever, so its caller catches
// std::exception (std::runtime_error included) and offers no PIN.
wxString GenerateRandomPin(std::int32_t length, bool useNumbers, bool useUppercase,
                           bool useLowercase, bool useSymbols, bool shuffleTwice);

// Fisher-Yates shuffle with unbiased indices; a count below 2 moves nothing.
void ShuffleBytes(unsigned char *bytes, std::int32_t count);

// XOR of each character with a 5-byte key drawn once per process; its own inverse, same
// length, and a NUL that results stays in the text. Every input round-trips.
wxString ScrambleString(wxString text);

// Overwrites the characters of a text that held a secret, then empties it.
void WipeString(wxString &text);
