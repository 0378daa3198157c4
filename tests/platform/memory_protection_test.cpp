// The stand-in for CryptProtectMemory, CryptUnprotectMemory and VirtualLock.
#include "platform/memory_protection.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

std::vector<BYTE> Seal(const std::vector<BYTE> &plain, DWORD *status = nullptr)
{
  // The buffer always gets the full sealed size, 16 plain bytes plus the overhead for instance,
  // and it is returned even when the call fails. A caller that passes no status learns nothing of
  // a failure here.
  std::vector<BYTE> sealed(plain.size() + platform::kProtectionOverhead);
  const DWORD result = platform::CryptProtectMemory(plain.data(), static_cast<DWORD>(plain.size()), sealed.data(),
                                                    static_cast<DWORD>(sealed.size()), CRYPTPROTECTMEMORY_SAME_PROCESS);
  if (status) *status = result;
  return sealed;
}

// The sealed block must be at least kProtectionOverhead bytes long, because the subtraction is
// unsigned and would wrap to a huge size.
DWORD Open(const std::vector<BYTE> &sealed, std::vector<BYTE> &plain)
{
  // The filler 0xEE is neither zero nor a plain byte used below, so zeros found after a refused
  // call were written by that call.
  plain.assign(sealed.size() - platform::kProtectionOverhead, 0xEE);
  return platform::CryptUnprotectMemory(sealed.data(), static_cast<DWORD>(sealed.size()), plain.data(),
                                        static_cast<DWORD>(plain.size()), CRYPTPROTECTMEMORY_SAME_PROCESS);
}

TEST(MemoryProtection, ASealedBlockOpensToItsBytesAndHidesThem)
{
  std::vector<BYTE> plain(32);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<BYTE>(i + 1);
  DWORD status = 1;
  const std::vector<BYTE> sealed = Seal(plain, &status);
  ASSERT_EQ(status, 0u);
  // The plain bytes count up from 1, so the search looks for the run 1 to 8, which sealed bytes
  // will practically never contain by chance.
  EXPECT_EQ(std::search(sealed.begin(), sealed.end(), plain.begin(), plain.begin() + 8), sealed.end());
  EXPECT_NE(Seal(plain), sealed);   // a fresh nonce each time
  std::vector<BYTE> opened;
  ASSERT_EQ(Open(sealed, opened), 0u);
  EXPECT_EQ(opened, plain);
}

TEST(MemoryProtection, AChangedBlockDoesNotOpenAndLeavesNothing)
{
  const std::vector<BYTE> plain(16, 0x42);
  // The positions spread from the first byte to index 43, which exists only if 16 plain bytes gain
  // an overhead of at least 28. A flipped bit at each of them must be noticed.
  for (std::size_t at : {std::size_t{0}, std::size_t{12}, std::size_t{27}, std::size_t{43}}) {
    std::vector<BYTE> sealed = Seal(plain);
    sealed[at] ^= 0x80;
    std::vector<BYTE> opened;
    EXPECT_EQ(Open(sealed, opened), static_cast<DWORD>(ERROR_INVALID_DATA)) << at;
    EXPECT_EQ(opened, std::vector<BYTE>(16, 0)) << at;
  }
}

TEST(MemoryProtection, SizesMustBeWholeBlocksWithRoomForTheSeal)
{
  const std::vector<BYTE> plain(20, 1);
  std::vector<BYTE> sealed(64);
  // Room is not the problem here, as 20 + 28 = 48; the length is refused because 20 is no multiple
  // of the block size.
  EXPECT_EQ(platform::CryptProtectMemory(plain.data(), 20, sealed.data(), 48, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // One byte short: 16 + 28 needs 44.
  EXPECT_EQ(platform::CryptProtectMemory(plain.data(), 16, sealed.data(), 43, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(platform::CryptProtectMemory(plain.data(), 0, sealed.data(), 28, 0), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // Both sizes fit in this call, so only the flag 1 can be the reason for the refusal.
  EXPECT_EQ(platform::CryptProtectMemory(plain.data(), 16, sealed.data(), 44, 1), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(MemoryProtection, AForkedChildCannotOpenItsParentsBlocks)
{
  const std::vector<BYTE> sealed = Seal(std::vector<BYTE>(16, 7));
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child has an exact copy of the sealed bytes, so a refusal comes from the key and not from
  // the data. It reports through its exit code and leaves with _exit, which skips the test
  // program's own cleanup.
  if (child == 0) {
    std::vector<BYTE> opened;
    ::_exit(Open(sealed, opened) == static_cast<DWORD>(ERROR_INVALID_DATA) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Each child draws a key of its own, also when the parent's key page reaches it wiped:
// siblings that shared one key would open each other's blocks.
TEST(MemoryProtection, ABlockSealedInOneForkedChildDoesNotOpenInItsSibling)
{
  Seal(std::vector<BYTE>(16, 3));   // the parent holds a key before it forks
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t sealer = ::fork();
  ASSERT_GE(sealer, 0);
  if (sealer == 0) {
    DWORD status = 1;
    const std::vector<BYTE> sealed = Seal(std::vector<BYTE>(16, 9), &status);
    // The few sealed bytes fit into the pipe's buffer, so the write finishes although the parent
    // reads only after this child has ended.
    const bool sent = status == 0 &&
                      ::write(pipeEnds[1], sealed.data(), sealed.size()) == static_cast<ssize_t>(sealed.size());
    ::_exit(sent ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(sealer, &status, 0), sealer);
  // This must hold before the read: the parent keeps its own write end open, so reading an empty
  // pipe would block forever instead of reporting end of file.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<BYTE> sealed(16 + platform::kProtectionOverhead);
  ASSERT_EQ(::read(pipeEnds[0], sealed.data(), sealed.size()), static_cast<ssize_t>(sealed.size()));
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);

  const pid_t sibling = ::fork();
  ASSERT_GE(sibling, 0);
  if (sibling == 0) {
    // Its own blocks open: a refusal below is not a child without any key.
    std::vector<BYTE> opened;
    const bool ownOpens = Open(Seal(std::vector<BYTE>(16, 5)), opened) == 0;
    const bool siblingsRefused = Open(sealed, opened) == static_cast<DWORD>(ERROR_INVALID_DATA);
    ::_exit(!ownOpens ? 1 : siblingsRefused ? 0 : 2);
  }
  ASSERT_EQ(::waitpid(sibling, &status, 0), sibling);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child could not seal its own block; 2: it opened its sibling's";
}

TEST(LockedBuffer, IsLockedZeroedAndMovable)
{
  // Starting at 1 shows that a successful Allocate sets the status to 0 itself.
  DWORD status = 1;
  platform::LockedBuffer buffer = platform::LockedBuffer::Allocate(40, status);
  ASSERT_EQ(status, 0u);
  ASSERT_FALSE(buffer.Empty());
  EXPECT_EQ(buffer.Size(), 40u);
  EXPECT_TRUE(std::all_of(buffer.Data(), buffer.Data() + 40, [](BYTE b) { return b == 0; }));
  platform::LockedBuffer moved = std::move(buffer);
  EXPECT_TRUE(buffer.Empty());
  EXPECT_EQ(moved.Size(), 40u);
  moved.Reset();
  EXPECT_TRUE(moved.Empty());
  platform::LockedBuffer none = platform::LockedBuffer::Allocate(0, status);
  EXPECT_EQ(status, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Without the right to lock memory beyond a zero limit the allocation is refused; run in a
// child, which gives the right up for good.
TEST(LockedBuffer, ARefusedLockGivesNoBuffer)
{
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer turns mlock into a call that always succeeds";
#endif
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_MEMLOCK, &none);
    // The group has to change first, since setgid is refused once the user id is no longer root.
    // Exit code 2 tells the parent that the right could not be given up, which it turns into a
    // skip.
    if (::geteuid() == 0) {
      // root keeps CAP_IPC_LOCK: become nobody, which has no such right
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    }
    DWORD status = 0;
    platform::LockedBuffer buffer = platform::LockedBuffer::Allocate(16, status);
    ::_exit(status == static_cast<DWORD>(ERROR_WORKING_SET_QUOTA) && buffer.Empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot give up the right to lock memory here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
