// The PIN cache on its own: block sizes, sealing, length checks and one record per serial.
#include "provider_fixture.h"

#include "pin_cache.h"
#include "pin_manager.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace ksptest {
namespace {

using velstor::DebugClass;
using velstor::PinCache;
using velstor::PinManager;
using velstor::TokenSerial;

// Pads the text with blanks to the fixed width of a serial and cuts anything longer, so two texts
// that share their first serial.size() characters give the same serial.
TokenSerial Serial(const std::string &text) {
  TokenSerial serial;
  serial.fill(' ');
  std::copy_n(text.begin(), std::min(text.size(), serial.size()), serial.begin());
  return serial;
}

const BYTE *Bytes(const std::string &text) { return reinterpret_cast<const BYTE *>(text.data()); }
DWORD Size(const std::string &text) { return static_cast<DWORD>(text.size()); }

// Uses the two-call pattern: a null buffer asks for the length, then a string of that length is
// filled. A failure in either call gives an empty string, so a test that needs the reason passes
// `status`, which receives the result of the last call made.
std::string ReadBack(PinManager &manager, const TokenSerial &serial, SECURITY_STATUS *status = nullptr) {
  DWORD length = 0;
  SECURITY_STATUS result = manager.GetPin(serial, nullptr, &length);
  std::string pin(length, '\0');
  if (result == ERROR_SUCCESS) result = manager.GetPin(serial, reinterpret_cast<BYTE *>(pin.data()), &length);
  if (status) *status = result;
  return result == ERROR_SUCCESS ? pin : std::string();
}

class PinCacheTest : public ProviderTest {};

TEST_F(PinCacheTest, BlockSizesAreTheNextMultipleOf16AboveTheHeaderAndPin) {
  // The header is two bytes, a marker and the length, and the block must be larger than header and
  // PIN together. 13 + 2 = 15 fits in 16, but 14 + 2 = 16 already moves up to 32.
  const std::vector<std::pair<DWORD, DWORD>> sizes = {{1, 16}, {8, 16}, {13, 16}, {14, 32}, {16, 32}};
  for (const auto &[pin, block] : sizes) EXPECT_EQ(velstor::PinBlockSize(pin), block) << pin;
}

TEST_F(PinCacheTest, ABlockOpensToThePinAndDetectsAnyChange) {
  DebugClass log;
  const std::string pin = "12345678";
  DWORD sealedLength = 0;
  ASSERT_EQ(velstor::EncryptPinBlock(Bytes(pin), Size(pin), nullptr, &sealedLength, log), ERROR_SUCCESS);
  // Eight digits and the two header bytes take 10 bytes, hence one block of 16. Sealing then adds
  // its fixed overhead.
  EXPECT_EQ(sealedLength, 16 + platform::kProtectionOverhead);
  std::vector<BYTE> sealed(sealedLength);
  // One byte too few must be refused, and the call must write the needed size back over the size
  // it was given.
  DWORD small = sealedLength - 1;
  EXPECT_EQ(velstor::EncryptPinBlock(Bytes(pin), Size(pin), sealed.data(), &small, log), NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, sealedLength);
  ASSERT_EQ(velstor::EncryptPinBlock(Bytes(pin), Size(pin), sealed.data(), &sealedLength, log), ERROR_SUCCESS);
  // std::search returns the end iterator when the sequence does not occur, so this shows that the
  // digits do not stand in the sealed bytes in clear.
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), pin.begin(), pin.end()), sealed.end());

  DWORD length = 0;
  ASSERT_EQ(velstor::DecryptPinBlock(sealed.data(), sealedLength, nullptr, &length, log), ERROR_SUCCESS);
  // The query reports the length of the PIN itself, not that of the 16-byte block around it.
  EXPECT_EQ(length, 8u);
  std::string out(8, '\0');
  DWORD tooShort = 7;
  EXPECT_EQ(velstor::DecryptPinBlock(sealed.data(), sealedLength, reinterpret_cast<BYTE *>(out.data()), &tooShort, log),
            NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(tooShort, 8u);
  ASSERT_EQ(velstor::DecryptPinBlock(sealed.data(), sealedLength, reinterpret_cast<BYTE *>(out.data()), &length, log),
            ERROR_SUCCESS);
  EXPECT_EQ(out, pin);

  // Flips one bit in the first byte, in byte 14 and in the last byte. The calls pass no output
  // buffer, so the change has to be found even when only the length is asked for.
  for (std::size_t at : {std::size_t{0}, std::size_t{14}, sealed.size() - 1}) {
    std::vector<BYTE> changed = sealed;
    changed[at] ^= 0x01;
    EXPECT_EQ(velstor::DecryptPinBlock(changed.data(), sealedLength, nullptr, &length, log), NTE_BAD_DATA) << at;
  }
  // Seven bytes are fewer than even one plain block, so this counts as a wrong argument and not as
  // damaged data.
  EXPECT_EQ(velstor::DecryptPinBlock(sealed.data(), 7, nullptr, &length, log), NTE_INVALID_PARAMETER);
}

TEST_F(PinCacheTest, ALengthByteBeyondTheBlockOrAbove16IsRefused) {
  DebugClass log;
  // A 16-byte block has room for 14 PIN bytes after the header, so 15 is the first length that
  // runs past it. 17 and 0xFF also exceed the longest PIN of 16, and 0 would be an empty PIN.
  for (BYTE length : {BYTE{0}, BYTE{15}, BYTE{17}, BYTE{0xFF}}) {
    BYTE plain[16] = {velstor::kPinBlockMarker, length, '1', '2', '3', '4'};
    BYTE sealed[16 + platform::kProtectionOverhead];
    // Sealing the hand-made block directly gets around the length checks of EncryptPinBlock. The
    // seal is therefore intact and only the length byte can cause the refusal.
    ASSERT_EQ(platform::CryptProtectMemory(plain, 16, sealed, sizeof sealed, CRYPTPROTECTMEMORY_SAME_PROCESS), 0u);
    DWORD read = 0;
    // 255 bytes hold whatever a one-byte length can claim, so the refusal below cannot come from a
    // buffer that is too small.
    BYTE out[255];
    DWORD room = sizeof out;
    EXPECT_EQ(velstor::DecryptPinBlock(sealed, sizeof sealed, nullptr, &read, log), NTE_BAD_DATA) << int(length);
    EXPECT_EQ(velstor::DecryptPinBlock(sealed, sizeof sealed, out, &room, log), NTE_BAD_DATA) << int(length);
  }
}

// Where memory may not be locked nothing is cached; run in a child that gives up the right.
TEST_F(PinCacheTest, NothingIsCachedWhereMemoryCannotBeLocked) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer turns mlock into a call that always succeeds";
#endif
  // The child alone lowers its limit and changes its user, which leaves the test process as it
  // was. It reports by exit status: 0 when nothing was cached, 1 when something was, 2 when the
  // right could not be given up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_MEMLOCK, &none);
    // Root may lock memory whatever the limit says, so the user has to change too. The group goes
    // first, because after setuid the process may no longer change it. The child leaves through
    // _exit so that it does not run the parent's exit handlers or the fixture's teardown.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    PinManager manager;
    const TokenSerial serial = Serial("NOLOCK");
    // StorePin answers 1 for a stored PIN, so any other value counts as a refusal here. The lookup
    // then confirms that no record was left behind.
    const SECURITY_STATUS stored = manager.StorePin(serial.data(), 16, Bytes("1234"), 4);
    DWORD length = 0;
    const bool refused = stored != 1 && manager.GetPin(serial, nullptr, &length) == NTE_NOT_FOUND;
    ::_exit(refused ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to read, so a crash fails the test here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot give up the right to lock memory here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PinCacheTest, APinMustBeGivenAndFitTheBlock) {
  DebugClass log;
  DWORD length = 0;
  // One digit more than the longest PIN of 16.
  const std::string tooLong(17, '1');
  EXPECT_EQ(velstor::EncryptPinBlock(nullptr, 4, nullptr, &length, log), NTE_INVALID_PARAMETER);
  EXPECT_EQ(velstor::EncryptPinBlock(Bytes("1234"), 0, nullptr, &length, log), NTE_INVALID_PARAMETER);
  EXPECT_EQ(velstor::EncryptPinBlock(Bytes("1234"), 4, nullptr, nullptr, log), NTE_INVALID_PARAMETER);
  EXPECT_EQ(velstor::EncryptPinBlock(Bytes(tooLong), Size(tooLong), nullptr, &length, log), NTE_INVALID_PARAMETER);
  PinCache record(Serial("A"));
  EXPECT_EQ(record.SetPin(Bytes(tooLong), Size(tooLong)), NTE_INVALID_PARAMETER);
  EXPECT_FALSE(record.HoldsPin());
  // A record without a PIN answers NTE_INVALID_PARAMETER, while the manager answers NTE_NOT_FOUND
  // for a serial it has no PIN for.
  EXPECT_EQ(record.GetPin(nullptr, &length), NTE_INVALID_PARAMETER);
}

TEST_F(PinCacheTest, OneRecordPerSerialTheLatestStoreWins) {
  PinManager manager;
  const TokenSerial serial = Serial("TOKEN-1");
  EXPECT_EQ(ReadBack(manager, serial).size(), 0u);
  SECURITY_STATUS status = 0;
  ReadBack(manager, serial, &status);
  EXPECT_EQ(status, NTE_NOT_FOUND);

  ASSERT_EQ(manager.StorePin(serial.data(), 16, Bytes("1111"), 4), 1);
  ASSERT_EQ(manager.StorePin(serial.data(), 16, Bytes("22222222"), 8), 1);
  EXPECT_EQ(ReadBack(manager, serial), "22222222");
  const std::string longest = "1234567890ABCDEF";
  ASSERT_EQ(manager.StorePin(serial.data(), 16, Bytes(longest), Size(longest)), 1);
  EXPECT_EQ(ReadBack(manager, serial), longest);
  EXPECT_TRUE(manager.RemovePin(serial));
  ReadBack(manager, serial, &status);
  EXPECT_EQ(status, NTE_NOT_FOUND);
  EXPECT_FALSE(manager.RemovePin(serial));
}

// A store that fails leaves no PIN of that token behind: a login then asks, and never
// presents the older one, which may be the PIN the token no longer takes.
TEST_F(PinCacheTest, AFailedStoreDropsTheOlderPinOfThatToken) {
  PinManager manager;
  const TokenSerial serial = Serial("TOKEN-1");
  const TokenSerial other = Serial("TOKEN-2");
  ASSERT_EQ(manager.StorePin(serial.data(), 16, Bytes("1111"), 4), 1);
  ASSERT_EQ(manager.StorePin(other.data(), 16, Bytes("2222"), 4), 1);
  const std::string tooLong(17, '3');
  EXPECT_EQ(manager.StorePin(serial.data(), 16, Bytes(tooLong), Size(tooLong)), NTE_INVALID_PARAMETER);
  SECURITY_STATUS status = 0;
  EXPECT_EQ(ReadBack(manager, serial, &status), "");
  EXPECT_EQ(status, NTE_NOT_FOUND);
  EXPECT_EQ(ReadBack(manager, other), "2222");
}

TEST_F(PinCacheTest, SerialsThatDifferOnlyInATrailingBlankAreSeparate) {
  PinManager manager;
  TokenSerial withBlank = Serial("ABC");
  TokenSerial withZero = withBlank;
  // Changes only the last of the 16 bytes from a blank to zero. Lookups have to compare the full
  // width, without trimming, or the second store would replace the first.
  withZero[15] = '\0';
  ASSERT_EQ(manager.StorePin(withBlank.data(), 16, Bytes("1111"), 4), 1);
  ASSERT_EQ(manager.StorePin(withZero.data(), 16, Bytes("2222"), 4), 1);
  EXPECT_EQ(ReadBack(manager, withBlank), "1111");
  EXPECT_EQ(ReadBack(manager, withZero), "2222");
}

TEST_F(PinCacheTest, StoreRefusesMissingArgumentsAndAForbiddingSwitch) {
  PinManager manager;
  const TokenSerial serial = Serial("S");
  EXPECT_EQ(manager.StorePin(nullptr, 16, Bytes("1234"), 4), 0);
  EXPECT_EQ(manager.StorePin(serial.data(), 16, nullptr, 4), 0);
  EXPECT_EQ(manager.StorePin(serial.data(), 16, Bytes("1234"), 0), 0);
  DWORD length = 0;
  EXPECT_EQ(manager.GetPin(serial, nullptr, nullptr), NTE_INVALID_PARAMETER);
  // The manager exists already when the switch is written, so the setting cannot have been fixed
  // at construction. The refusal carries its own status, distinct from the 0 for missing
  // arguments.
  SetString(kSdkKey, u"PINCACHE", u"00000000");
  EXPECT_EQ(manager.StorePin(serial.data(), 16, Bytes("1234"), 4), NTE_NOT_SUPPORTED);
  EXPECT_EQ(manager.GetPin(serial, nullptr, &length), NTE_NOT_FOUND);
}

TEST_F(PinCacheTest, TheBusyFlagIsTestedAndSetInOneStep) {
  PinManager manager;
  EXPECT_TRUE(manager.TryMarkBusy());
  // The call that finds the flag set must say so and leave it set; only ClearBusy lets the next
  // caller win.
  EXPECT_FALSE(manager.TryMarkBusy());
  EXPECT_TRUE(manager.Busy());
  manager.ClearBusy();
  EXPECT_TRUE(manager.TryMarkBusy());
}

TEST_F(PinCacheTest, TheLockMayBeTakenAgainByItsOwner) {
  PinManager manager;
  // Holding the lock across several calls keeps them together as one step. That works only because
  // the mutex is recursive: with a plain std::mutex, locking again on the same thread is undefined
  // behaviour and would usually hang.
  std::lock_guard<std::recursive_mutex> outer(manager.Lock());
  ASSERT_EQ(manager.StorePin(Serial("R").data(), 16, Bytes("1234"), 4), 1);   // takes it again
  EXPECT_EQ(ReadBack(manager, Serial("R")), "1234");
}

}  // namespace
}  // namespace ksptest
