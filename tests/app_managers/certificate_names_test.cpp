// The texts the certificate manager makes of token data: key IDs, display names of DER
// names, and the default file name of an export.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "app/managers/certificate_names.h"

namespace {

// Each test compares a text function with exact expected strings, mostly through small tables of
// cases. The display-name tests don't store encoded names. Name() has OpenSSL encode the given
// entries, and the resulting DER bytes go to the function under test. The failure test reuses the
// same builder and shortens its result. A display name that cannot be determined is reported as
// the text "Error", not as an empty string.
struct KeyIdCase {
  std::vector<std::uint8_t> id;
  const char *text;
};

// Only zeros at the end go: 01 02 00 00 becomes "0102", while 00 00 05 keeps its leading zeros as
// "000005". A lone 00 stays "00", because the first byte is never dropped.
TEST(LogicKeyId, TrailingZerosDroppedFirstByteKept) {
  const KeyIdCase cases[] = {
      {{0x01, 0x02, 0x00, 0x00}, "0102"},
      {{0x00}, "00"},
      {{0x00, 0x00, 0x05}, "000005"},
      {{0x0A, 0x1B}, "0A1B"},
      {{0xFF, 0x00, 0xAB}, "FF00AB"},
  };
  for (const KeyIdCase &c : cases) {
    EXPECT_EQ(FormatKeyId(c.id.data(), c.id.size()), c.text) << c.text;
  }
  // With no bytes at all there is no first byte to keep, so the text is empty.
  EXPECT_EQ(FormatKeyId(nullptr, 0), "");
}

// Each unsafe character turns into one blank and existing blanks stay, so "a/: b" gets three
// blanks between its letters. The extension may come with or without its dot; the result has
// exactly one.
TEST(LogicSafeFileName, UnsafeCharactersBecomeBlanksAndTheExtensionIsAdded) {
  const struct {
    const char *name;
    const char *extension;
    const char *result;
  } cases[] = {
      {"Alice", ".cer", "Alice.cer"},
      {"Alice", "cer", "Alice.cer"},
      {"a/: b", ".cer", "a   b.cer"},
      {"x? | y", ".cer", "x    y.cer"},
      {"\"*<>\\", ".cer", "     .cer"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(MakeSafeFileName(c.name, c.extension), c.result) << c.name;
  }
}

// A DER X.509 name with the entries given as (NID, UTF-8 value).
std::vector<std::uint8_t> Name(const std::vector<std::pair<int, std::string>> &entries) {
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> name(X509_NAME_new(), X509_NAME_free);
  for (const auto &[nid, value] : entries) {
    // Position -1 appends and set 0 starts a new name component, so the entries keep the order
    // given. The case with two common names depends on that order.
    X509_NAME_add_entry_by_NID(name.get(), nid, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(value.c_str()),
                               static_cast<int>(value.size()), -1, 0);
  }
  // The first call, without a buffer, only returns the encoded length; the second writes into a
  // vector of that size.
  const int length = i2d_X509_NAME(name.get(), nullptr);
  std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
  // i2d_X509_NAME advances the pointer it is given, hence the separate variable.
  unsigned char *out = der.data();
  i2d_X509_NAME(name.get(), &out);
  return der;
}

// The kind of entry decides, not its position: the organisation precedes the common names in the
// first case and still loses.
TEST(LogicDisplayName, CommonNameThenOrganisationThenEmail) {
  const struct {
    const char *what;
    std::vector<std::pair<int, std::string>> entries;
    const char *shown;
  } cases[] = {
      {"first of two common names",
       {{NID_organizationName, "Org"}, {NID_commonName, "First"}, {NID_commonName, "Second"}},
       "First"},
      {"organisation without common name", {{NID_countryName, "DE"}, {NID_organizationName, "Org"}}, "Org"},
      {"only an e-mail address", {{NID_pkcs9_emailAddress, "a@example.org"}}, "a@example.org"},
      {"none of the three", {{NID_countryName, "DE"}}, "Error"},
      {"UTF-8 kept", {{NID_commonName, "J\xC3\xBCrgen"}}, "J\xC3\xBCrgen"},
  };
  for (const auto &c : cases) {
    const std::vector<std::uint8_t> der = Name(c.entries);
    EXPECT_EQ(GetSubjectDisplayName(der.data(), der.size()), wxString::FromUTF8(c.shown)) << c.what;
  }
}

TEST(LogicDisplayName, BytesThatAreNoNameGiveError) {
  const std::vector<std::uint8_t> garbage{0x30, 0x05, 0x01, 0x02};
  EXPECT_EQ(GetSubjectDisplayName(garbage.data(), garbage.size()), "Error");
  EXPECT_EQ(GetSubjectDisplayName(nullptr, 0), "Error");
  std::vector<std::uint8_t> cut = Name({{NID_commonName, "Cut Short"}});
  // The encoded length at the front still promises the full name, so the data ends too early.
  cut.resize(cut.size() - 3);
  EXPECT_EQ(GetSubjectDisplayName(cut.data(), cut.size()), "Error");
}

}  // namespace
