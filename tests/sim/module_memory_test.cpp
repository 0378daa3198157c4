// After a login and a logout, no copy of the PIN is left anywhere in the writable memory of
// the process that loaded the module, with the call journal off or on.
#include "memory_search.h"
#include "module_fixture.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <memory>

namespace {

using memorysearch::FindInWritableMemory;
using simtest::kPin;
using simtest::ModuleTest;

// PINs are held only shifted by this much, so that the test's own copy is never found.
constexpr unsigned char kShift = 0x41;
constexpr std::size_t kPinLength = 16;

// A PIN of this run only: no code or file of the system can hold it by chance.
std::string FreshShiftedPin()
{
  std::array<unsigned char, kPinLength> random{};
  EXPECT_EQ(RAND_bytes(random.data(), static_cast<int>(random.size())), 1);
  std::string shifted;
  for (const unsigned char byte : random) shifted.push_back(static_cast<char>('0' + byte % 10 + kShift));
  OPENSSL_cleanse(random.data(), random.size());
  return shifted;
}

#define SKIP_UNDER_THE_SANITIZER() \
  if (!memorysearch::kSearchable) GTEST_SKIP() << "the sanitizer's shadow memory is too large to search"

// Hands the plain PIN to call in a stack buffer that is wiped again afterwards.
template <class Call>
CK_RV WithPlainPin(const std::string &shifted, Call &&call)
{
  std::array<CK_UTF8CHAR, kPinLength> pin{};
  for (std::size_t i = 0; i < kPinLength; ++i) pin[i] = static_cast<CK_UTF8CHAR>(shifted[i] - kShift);
  const CK_RV rv = call(pin.data(), static_cast<CK_ULONG>(pin.size()));
  OPENSSL_cleanse(pin.data(), pin.size());
  return rv;
}

class PinMemoryTest : public ModuleTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override
  {
    SKIP_UNDER_THE_SANITIZER();
    ModuleTest::SetUp();
    Load();
    Module().Control<void (*)(CK_BBOOL)>("veldsim_journal_enable")(GetParam() ? CK_TRUE : CK_FALSE);
  }
};

TEST_P(PinMemoryTest, NoCopyOfThePinIsLeftAfterLoginAndLogout)
{
  const std::string pin = FreshShiftedPin();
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

  EXPECT_EQ(FindInWritableMemory(pin, kShift), "") << "a copy of the PIN is left in this mapping";
}

INSTANTIATE_TEST_SUITE_P(Journal, PinMemoryTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "JournalOn" : "JournalOff";
                         });

// The search itself finds a copy where there is one, on the heap and on the stack.
TEST(MemorySearchTest, FindsACopyLeftOnTheHeapOrTheStack)
{
  SKIP_UNDER_THE_SANITIZER();
  const std::string pin = FreshShiftedPin();
  auto onHeap = std::make_unique<std::array<char, kPinLength>>();
  for (std::size_t i = 0; i < kPinLength; ++i) (*onHeap)[i] = static_cast<char>(pin[i] - kShift);
  EXPECT_NE(FindInWritableMemory(pin, kShift), "");
  OPENSSL_cleanse(onHeap->data(), onHeap->size());
  EXPECT_EQ(FindInWritableMemory(pin, kShift), "");

  EXPECT_NE(WithPlainPin(pin, [&](CK_UTF8CHAR *, CK_ULONG) {
              return FindInWritableMemory(pin, kShift).empty() ? CKR_OK : CKR_GENERAL_ERROR;
            }),
            CKR_OK);
}

}  // namespace
