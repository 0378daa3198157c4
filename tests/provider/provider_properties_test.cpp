// Provider properties and the algorithm queries.
#include "provider_fixture.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace ksptest {
namespace {

// Each test runs with the log on, one reader with a token, and one open provider handle. The log
// matters because many of the tests check the message as well as the status.
class PropertiesTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    // The log settings and the token are in place before the provider is opened, so its first
    // calls already find them.
    EnableLog();
    AddReaderWithToken("Reader One", "TOKEN-1");
    Load();
    ASSERT_EQ(Open(handle_), ERROR_SUCCESS);
  }
  void TearDown() override {
    // The handle goes back before the base teardown, which releases the provider and with it the
    // function table that Ksp() reads.
    EXPECT_EQ(Ksp().FreeProvider(handle_), ERROR_SUCCESS);
    ProviderTest::TearDown();
  }

  SECURITY_STATUS Get(const WCHAR *name, void *output, DWORD size, DWORD &length, DWORD flags = 0) {
    // A value no call would return. When a test then finds 0 or a size, the provider must have
    // written it, even on failure.
    length = 0xEEEEEEEE;
    return Ksp().GetProviderProperty(handle_, name, static_cast<PBYTE>(output), size, &length, flags);
  }
  SECURITY_STATUS Set(const WCHAR *name, const void *input, DWORD size, DWORD flags = 0) {
    // The CNG table declares the input as a non-const pointer although the call only sets a
    // property, hence the cast.
    return Ksp().SetProviderProperty(handle_, name, static_cast<PBYTE>(const_cast<void *>(input)), size,
                                     flags);
  }

  NCRYPT_PROV_HANDLE handle_ = 0;
};

TEST_F(PropertiesTest, NumberPropertiesReadBackTheirValues) {
  struct Case {
    const WCHAR *name;
    DWORD value;
  };
  for (const Case &c : {Case{u"Impl Type", 0x19}, Case{u"Max Name Length", 64},
                        Case{u"Version", 0x01000100}, Case{u"Security Descr Support", 0}}) {
    // Not zero, because one of the expected values is 0 and an output that was never written would
    // pass as correct.
    DWORD value = 0xEEEEEEEE;
    DWORD length = 0;
    EXPECT_EQ(Get(c.name, &value, sizeof value, length, NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(length, 4u);
  }
}

TEST_F(PropertiesTest, LengthQueriesAndShortBuffers) {
  DWORD length = 0;
  EXPECT_EQ(Get(u"Max Name Length", nullptr, 0, length), ERROR_SUCCESS);
  EXPECT_EQ(length, 4u);
  DWORD value = 0;
  // Three bytes cannot hold a DWORD. The call reports the needed 4 and, as the check on `value`
  // shows, writes no part of the number.
  EXPECT_EQ(Get(u"Max Name Length", &value, 3, length), NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(value, 0u);
  // 8 units are 16 bytes, while the name needs 36: 17 characters and a terminator of two bytes
  // each. The reported length includes the terminator.
  WCHAR name[8] = {};
  EXPECT_EQ(Get(u"Name", name, sizeof name, length), NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, sizeof kProviderName);
  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "pbOutput is NULL, property length query succeeded."));
  EXPECT_TRUE(Contains(lines, "NTE_BUFFER_TOO_SMALL: cbOutput is less than cbResult"));
}

TEST_F(PropertiesTest, UseContextIsStoredWithATerminator) {
  DWORD length = 0;
  // Before a context has been set, even the length query fails, and the length is cleared to 0.
  EXPECT_EQ(Get(u"Use Context", nullptr, 0, length), NTE_INTERNAL_ERROR);
  EXPECT_EQ(length, 0u);

  const WCHAR input[] = {u'a', u'b', u'c'};  // no terminator
  EXPECT_EQ(Set(u"Use Context", input, sizeof input), ERROR_SUCCESS);
  WCHAR context[8];
  // Filled with a nonzero pattern, so the terminator that ends the string below must come from the
  // provider and not from the buffer.
  std::memset(context, 0xEE, sizeof context);
  EXPECT_EQ(Get(u"Use Context", context, sizeof context, length), ERROR_SUCCESS);
  // Three units went in as 6 bytes; the terminator added by the provider makes 8.
  EXPECT_EQ(length, 8u);
  EXPECT_EQ(std::u16string(context), u"abc");

  // A new context replaces the old one.
  EXPECT_EQ(Set(u"Use Context", u"xy", 6, NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  EXPECT_EQ(Get(u"Use Context", context, sizeof context, length), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(context), u"xy");
  // This input was 6 bytes with its terminator included, and the length stays 6, so no second
  // terminator is added.
  EXPECT_EQ(length, 6u);
}

TEST_F(PropertiesTest, ReadFailures) {
  // One character more than NCRYPT_MAX_PROPERTY_NAME, which is 64.
  const std::u16string tooLong(65, u'N');
  struct Case {
    const WCHAR *name;
    bool withLength;
    DWORD flags;
    SECURITY_STATUS expected;
    const char *message;
  };
  // Each row breaks one rule and names the status and the log line it must cause. Names are
  // matched with regard to case, so "name" is unknown although "Name" exists, and "Unique Name" is
  // not a property of the provider.
  const Case cases[] = {
      {nullptr, true, 0, NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszProperty is NULL"},
      {u"Name", false, 0, NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pcbResult is NULL"},
      {tooLong.c_str(), true, 0, NTE_INVALID_PARAMETER,
       "NTE_INVALID_PARAMETER: pszProperty length is greater than NCRYPT_MAX_PROPERTY_NAME"},
      {u"Name", true, 0x1, NTE_BAD_FLAGS, "NTE_BAD_FLAGS: Only NCRYPT_SILENT_FLAG is an acceptable value"},
      {u"name", true, 0, NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: pszProperty is not supported"},
      {u"Unique Name", true, 0, NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: pszProperty is not supported"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    DWORD value = 0;
    DWORD length = 0xEEEEEEEE;
    // Goes to the function table directly, because Get has no way to pass a null length pointer.
    EXPECT_EQ(Ksp().GetProviderProperty(handle_, c.name, reinterpret_cast<PBYTE>(&value), sizeof value,
                                        c.withLength ? &length : nullptr, c.flags),
              c.expected);
    if (c.withLength) {
      // A failed read must set the length to 0, so that a caller who ignores the status does not
      // go on with an old size.
      EXPECT_EQ(length, 0u);
    }
    EXPECT_EQ(value, 0u);
    EXPECT_TRUE(Contains(LogLines(), c.message));
  }
  // A name of exactly 64 characters is looked up.
  DWORD length = 0;
  // NTE_NOT_SUPPORTED shows that the name passed the length check; one character more gives
  // NTE_INVALID_PARAMETER, as in the table above.
  EXPECT_EQ(Get(std::u16string(64, u'N').c_str(), nullptr, 0, length), NTE_NOT_SUPPORTED);
}

TEST_F(PropertiesTest, AnUnterminatedNameIsReadNoFurtherThanNeeded) {
  // The caller's buffer ends without a terminator (the sanitizer build sees any read past it).
  constexpr std::size_t kUnits = 600;
  // The array has exactly 600 units on the heap, so the first unit read beyond them is outside the
  // allocation, where the sanitizer reports it.
  const std::unique_ptr<WCHAR[]> name(new WCHAR[kUnits]);
  std::fill_n(name.get(), kUnits, u'N');
  DWORD length = 0xEEEEEEEE;
  EXPECT_EQ(Get(name.get(), nullptr, 0, length), NTE_INVALID_PARAMETER);
  EXPECT_EQ(length, 0u);
  const BYTE input = 0;
  EXPECT_EQ(Set(name.get(), &input, sizeof input), NTE_INVALID_PARAMETER);
  const auto lines = LogLines();
  // The name is refused for its length but still logged, cut to 511 of its 600 characters. The two
  // expected lines differ in the blanks before the colon, so one cannot stand in for the other and
  // both calls must have logged.
  EXPECT_TRUE(Contains(lines, "pszProperty  : " + std::string(511, 'N')));
  EXPECT_TRUE(Contains(lines, "pszProperty : " + std::string(511, 'N')));
}

TEST_F(PropertiesTest, WriteFailures) {
  const DWORD value = 1;
  const std::u16string tooLong(65, u'N');
  struct Case {
    const WCHAR *name;
    const void *input;
    DWORD flags;
    SECURITY_STATUS expected;
    const char *message;
  };
  // The rows also fix the order of the checks. The persist-only flag wins over an unknown name,
  // while NCRYPT_PERSIST_FLAG on a known property is a bad flag. Read-only and unknown properties
  // share a status and differ only in the message.
  const Case cases[] = {
      {nullptr, &value, 0, NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszProperty is NULL"},
      {tooLong.c_str(), &value, 0, NTE_INVALID_PARAMETER,
       "NTE_INVALID_PARAMETER: The length of pszProperty is greater than NCRYPT_MAX_PROPERTY_NAME"},
      {u"Use Context", nullptr, 0, NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pbInput is NULL"},
      // The persist-only flag is refused before the name is looked at.
      {u"No Such Property", &value, NCRYPT_PERSIST_ONLY_FLAG, NTE_NOT_SUPPORTED,
       "NTE_NOT_SUPPORTED: NCRYPT_PERSIST_ONLY_FLAG is currently not supported"},
      {u"Use Context", &value, NCRYPT_PERSIST_FLAG, NTE_BAD_FLAGS,
       "NTE_BAD_FLAGS: Only NCRYPT_SILENT_FLAG is currently supported"},
      {u"Name", &value, 0, NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: The specified property is read-only"},
      {u"Impl Type", &value, 0, NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: The specified property is read-only"},
      {u"Version", &value, NCRYPT_SILENT_FLAG, NTE_NOT_SUPPORTED,
       "NTE_NOT_SUPPORTED: The specified property is read-only"},
      {u"No Such Property", &value, 0, NTE_NOT_SUPPORTED, "NTE_NOT_SUPPORTED: pszProperty is not supported"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    // The size is 4 in each row, the one with the null input included, so that row is refused for
    // the pointer and not for an empty size.
    EXPECT_EQ(Set(c.name, c.input, sizeof value, c.flags), c.expected);
    EXPECT_TRUE(Contains(LogLines(), c.message));
  }
  WCHAR name[32] = {};
  DWORD length = 0;
  // The attempt to write "Name" above must have left it as it was.
  EXPECT_EQ(Get(u"Name", name, sizeof name, length), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(name), kProviderName);
}

// An application may hand the provider a PIN as a property; the provider keeps none and
// its log shows neither the PIN nor its bytes.
TEST_F(PropertiesTest, APinHandedAsAPropertyIsNeitherKeptNorLogged) {
  const std::u16string pin = u"40971536";
  // Eight digits and the terminator at two bytes each: 18 bytes, the size an application would
  // pass for a string property.
  const DWORD size = static_cast<DWORD>((pin.size() + 1) * sizeof(WCHAR));
  EXPECT_EQ(Set(u"SmartCardPin", pin.c_str(), size), NTE_NOT_SUPPORTED);
  WCHAR readBack[32] = {};
  DWORD length = 0;
  EXPECT_EQ(Get(u"SmartCardPin", readBack, sizeof readBack, length), NTE_NOT_SUPPORTED);
  // The buffer began as zeros, so an empty string means that nothing was copied into it.
  EXPECT_EQ(std::u16string(readBack), u"");

  const std::vector<std::string> lines = LogLines();
  // Shows that the log was written and that the refused call is in it. Without this the loop below
  // would also pass on an empty log.
  ASSERT_TRUE(Contains(lines, "NTE_NOT_SUPPORTED: pszProperty is not supported"));
  for (const std::string &line : lines) {
    // Blanks are taken out so that a byte dump is found however its bytes are spaced.
    std::string squeezed;
    std::copy_if(line.begin(), line.end(), std::back_inserter(squeezed), [](char c) { return c != ' '; });
    std::transform(squeezed.begin(), squeezed.end(), squeezed.begin(), ::toupper);
    // The first pattern is the PIN as text. The second is its first four digits as UTF-16 bytes in
    // hex, low byte first, so the digit 4 appears as 3400. Four digits are enough to find a dump
    // that breaks its lines after eight bytes.
    for (const char *secret : {"40971536", "3400300039003700"}) {
      EXPECT_EQ(squeezed.find(secret), std::string::npos) << line;
    }
  }
}

TEST_F(PropertiesTest, IsAlgSupportedAcceptsSevenExactNames) {
  for (const WCHAR *name : {u"RSA", u"RSA_SIGN", u"MD5", u"SHA1", u"SHA256", u"SHA384", u"SHA512"})
    EXPECT_EQ(Ksp().IsAlgSupported(handle_, name, NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  // The match is exact: lower case, a trailing blank and an empty name are all unsupported. Only a
  // null name counts as a wrong parameter.
  for (const WCHAR *name : {u"rsa", u"AES", u"", u"RSA "})
    EXPECT_EQ(Ksp().IsAlgSupported(handle_, name, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().IsAlgSupported(handle_, nullptr, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(Ksp().IsAlgSupported(handle_, u"RSA", 0x1), NTE_BAD_FLAGS);
  EXPECT_EQ(Ksp().IsAlgSupported(0, u"RSA", 0), NTE_INVALID_HANDLE);
  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "NTE_NOT_SUPPORTED: AES is not a supported algorithm"));
  EXPECT_TRUE(Contains(lines, "NTE_INVALID_PARAMETER: pszAlgId cannot be NULL"));
}

TEST_F(PropertiesTest, EnumAlgorithmsListsRsaInOneBlock) {
  // The mask does not work as a strict filter. RSA reports 0x14, yet it is also listed for 0x1,
  // 0x2 and 0x8, which share no bit with that, and for 0, which asks for no class in particular.
  for (const DWORD operations : {0x0u, 0x4u, 0x10u, 0x1u, 0x2u, 0x8u, 0x14u, 0x24u}) {
    SCOPED_TRACE(operations);
    DWORD count = 0;
    NCryptAlgorithmName *list = nullptr;
    ASSERT_EQ(Ksp().EnumAlgorithms(handle_, operations, &count, &list, 0), ERROR_SUCCESS);
    ASSERT_EQ(count, 1u);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(std::u16string(list->pszName), u"RSA");
    // The name lies directly behind the structure in the same allocation, so the single FreeBuffer
    // below releases both and the name must not be used after it.
    EXPECT_EQ(reinterpret_cast<BYTE *>(list->pszName), reinterpret_cast<BYTE *>(list + 1));
    EXPECT_EQ(list->dwClass, NCRYPT_ASYMMETRIC_ENCRYPTION_INTERFACE);
    // 0x14 is 0x04 for asymmetric encryption together with 0x10 for signatures.
    EXPECT_EQ(list->dwAlgOperations, 0x14u);
    EXPECT_EQ(list->dwFlags, 0u);
    EXPECT_EQ(Ksp().FreeBuffer(list), ERROR_SUCCESS);
  }
  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "dwAlgClass is 0"));
  EXPECT_TRUE(Contains(lines, "dwAlgClass is NCRYPT_SECRET_AGREEMENT_OPERATION"));
}

TEST_F(PropertiesTest, EnumAlgorithmsFailures) {
  // The count and the null list are checked again at the end, to show that the failed calls left
  // both outputs alone. Property reads differ here: they set the length to 0 on failure.
  DWORD count = 7;
  NCryptAlgorithmName *list = nullptr;
  // 0x20 alone asks for random number generation and is refused, while 0x24 in the test above,
  // which also carries the encryption bit, is answered.
  EXPECT_EQ(Ksp().EnumAlgorithms(handle_, 0x20, &count, &list, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().EnumAlgorithms(handle_, 0x40, &count, &list, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().EnumAlgorithms(handle_, 0, nullptr, &list, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(Ksp().EnumAlgorithms(handle_, 0, &count, nullptr, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(Ksp().EnumAlgorithms(handle_, 0, &count, &list, 0x1), NTE_BAD_FLAGS);
  EXPECT_EQ(Ksp().EnumAlgorithms(0, 0, &count, &list, 0), NTE_INVALID_HANDLE);
  EXPECT_EQ(count, 7u);
  EXPECT_EQ(list, nullptr);
  const auto lines = LogLines();
  EXPECT_TRUE(Contains(lines, "dwAlgClass is NCRYPT_RNG_OPERATION"));
  EXPECT_TRUE(Contains(lines, "NTE_NOT_SUPPORTED: VELDA KSP currently supports RSA only."));
  EXPECT_TRUE(Contains(lines, "NTE_INVALID_HANDLE: pProvider is NULL."));
}

}  // namespace
}  // namespace ksptest
