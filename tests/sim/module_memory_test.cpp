// After a login and a logout, no copy of the PIN is left anywhere in the writable memory of
// the process that loaded the module, with the call journal off or on.
#include "memory_search.h"
#include "module_fixture.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using simtest::kPin;
using simtest::ModuleTest;

// PINs are held only masked with this, so that the test's own copy is never found.
constexpr unsigned char kMask = 0x41;
constexpr std::size_t kPinLength = 16;

// A PIN of this run only: no code or file of the system can hold it by chance.
std::vector<unsigned char> FreshMaskedPin()
{
  std::array<unsigned char, kPinLength> random{};
  EXPECT_EQ(RAND_bytes(random.data(), static_cast<int>(random.size())), 1);
  std::vector<unsigned char> masked;
  for (const unsigned char byte : random) masked.push_back(static_cast<unsigned char>(('0' + byte % 10) ^ kMask));
  OPENSSL_cleanse(random.data(), random.size());
  return masked;
}

bool NowhereInMemory(const std::vector<unsigned char> &masked, std::string *places = nullptr)
{
  const std::vector<std::string> found = memsearch::FindInWritableMemory(masked, kMask);
  if (places) *places = memsearch::Lines(found);
  return found.empty();
}

// Hands the plain PIN to call in a stack buffer that is wiped again afterwards.
template <class Call>
CK_RV WithPlainPin(const std::vector<unsigned char> &masked, Call &&call)
{
  std::array<CK_UTF8CHAR, kPinLength> pin{};
  for (std::size_t i = 0; i < kPinLength; ++i) pin[i] = static_cast<CK_UTF8CHAR>(masked[i] ^ kMask);
  const CK_RV rv = call(pin.data(), static_cast<CK_ULONG>(pin.size()));
  OPENSSL_cleanse(pin.data(), pin.size());
  return rv;
}

class PinMemoryTest : public ModuleTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override
  {
    SKIP_MEMORY_SEARCH_UNDER_THE_SANITIZER();
    ModuleTest::SetUp();
    Load();
    Module().Control<void (*)(CK_BBOOL)>("veldsim_journal_enable")(GetParam() ? CK_TRUE : CK_FALSE);
  }
};

TEST_P(PinMemoryTest, NoCopyOfThePinIsLeftAfterLoginAndLogout)
{
  const std::vector<unsigned char> pin = FreshMaskedPin();
  CK_SESSION_HANDLE session = Open(slot1_);
  ASSERT_EQ(VendorLogin(session, CKU_USER, kPin), CKR_OK);
  std::string factory = kPin;
  ASSERT_EQ(WithPlainPin(pin, [&](CK_UTF8CHAR *bytes, CK_ULONG length) {
              return P11().C_SetPIN(session, reinterpret_cast<CK_UTF8CHAR *>(factory.data()),
                                    factory.size(), bytes, length);
            }),
            CKR_OK);
  ASSERT_EQ(P11().C_Logout(session), CKR_OK);

  ASSERT_EQ(WithPlainPin(pin, [&](CK_UTF8CHAR *bytes, CK_ULONG length) {
              return Vendor().C_TRV_Login(session, CKU_USER, bytes, length);
            }),
            CKR_OK);
  ASSERT_EQ(P11().C_Logout(session), CKR_OK);
  ASSERT_EQ(WithPlainPin(pin, [&](CK_UTF8CHAR *bytes, CK_ULONG length) {
              return P11().C_Login(session, CKU_USER, bytes, length);
            }),
            CKR_OK);
  ASSERT_EQ(P11().C_Logout(session), CKR_OK);
  ASSERT_EQ(P11().C_CloseSession(session), CKR_OK);

  std::string places;
  EXPECT_TRUE(NowhereInMemory(pin, &places)) << "a copy of the PIN is left here:\n" << places;
}

INSTANTIATE_TEST_SUITE_P(Journal, PinMemoryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "JournalOn" : "JournalOff";
                         });

// The search itself finds a copy where there is one, on the heap and on the stack.
TEST(MemorySearchTest, FindsACopyLeftOnTheHeapOrTheStack)
{
  SKIP_MEMORY_SEARCH_UNDER_THE_SANITIZER();
  const std::vector<unsigned char> pin = FreshMaskedPin();
  auto onHeap = std::make_unique<std::array<char, kPinLength>>();
  for (std::size_t i = 0; i < kPinLength; ++i) (*onHeap)[i] = static_cast<char>(pin[i] ^ kMask);
  EXPECT_FALSE(NowhereInMemory(pin));
  OPENSSL_cleanse(onHeap->data(), onHeap->size());
  EXPECT_TRUE(NowhereInMemory(pin));

  EXPECT_NE(WithPlainPin(pin, [&](CK_UTF8CHAR *, CK_ULONG) {
              return NowhereInMemory(pin) ? CKR_OK : CKR_GENERAL_ERROR;
            }),
            CKR_OK);
}

}  // namespace
