// A fresh process for the scramble tests: prints the codes of ScrambleString of its argument
// in hexadecimal. With --fail-first-draw the random generator fails once while the key is
// drawn, and "threw" is printed when that draw was refused before the codes follow.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <wx/string.h>

#include "token/random_pin.h"

namespace {

int FailBytes(unsigned char *, int) { return 0; }
int FailStatus() { return 0; }

void PrintCodes(const wxString &text) {
  for (const wxUniChar c : text) std::printf("%02X", static_cast<unsigned>(c.GetValue()));
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  const bool failFirstDraw = argc == 3 && std::strcmp(argv[1], "--fail-first-draw") == 0;
  const wxString text = wxString::FromUTF8(argv[argc - 1]);
  if (failFirstDraw) {
    RAND_METHOD failing{};
    failing.bytes = FailBytes;
    failing.pseudorand = FailBytes;
    failing.status = FailStatus;
    RAND_set_rand_method(&failing);
    try {
      ScrambleString(text);
    } catch (const std::runtime_error &) {
      std::printf("threw\n");
    }
    RAND_set_rand_method(RAND_OpenSSL());
  }
  PrintCodes(ScrambleString(text));
  return 0;
}
