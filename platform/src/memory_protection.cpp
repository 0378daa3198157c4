/*
 * Seals small blocks of memory under a key that exists only in this process, and provides the
 * locked pages that hold such secrets. CryptProtectMemory and CryptUnprotectMemory check sizes and
 * flags, take a wiped-after-use copy of the process key and run AES-256-GCM over the block. The
 * key is kept in a LockedBuffer, drawn on first use and tied to the process id. Results are
 * Windows-style status codes, with 0 for success, and a failed cipher run leaves its output
 * zeroed.
 */
#include "platform/memory_protection.h"
#include "platform/openssl_context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::size_t kKeyBytes = 32;

std::size_t PageSize()
{
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

// The process's sealing key, drawn on first use and again in a forked child, so that a
// child never opens its parent's blocks.
class ProcessKey {
 public:
  // False when no key could be drawn or locked.
  bool Get(BYTE (&key)[kKeyBytes])
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The process id differs in a forked child, which makes it draw its own key even though it
    // inherited key_.
    if (key_.Empty() || owner_ != ::getpid()) {
      DWORD status = 0;
      LockedBuffer fresh = LockedBuffer::Allocate(kKeyBytes, status);
      // Drawn into a separate buffer first: on failure key_ and owner_ stay as they were, and the
      // next call tries again.
      if (status != 0 || !OpenSslRandom(fresh.Data(), kKeyBytes)) return false;
      key_ = std::move(fresh);
      owner_ = ::getpid();
    }
    // Copied out under the lock, so the cipher can run without it while another thread calls Get.
    std::copy_n(key_.Data(), kKeyBytes, key);
    return true;
  }

 private:
  std::mutex mutex_;
  LockedBuffer key_;
  pid_t owner_ = 0;
};

ProcessKey &TheProcessKey()
{
  static ProcessKey *key = new ProcessKey();   // kept to the end: blocks may be opened at exit
  return *key;
}

// AES-256-GCM looked up once: a lookup by name at every seal and unseal costs more than
// the cipher on a block this small. Kept to the end, like the key.
const EVP_CIPHER *SealingCipher()
{
  // Initialised once, even with several threads; a failed fetch is remembered too, and every later
  // seal or unseal then fails.
  static const EVP_CIPHER *const cipher = [] {
    OSSL_LIB_CTX *context = OpenSslContext();
    return context ? EVP_CIPHER_fetch(context, "AES-256-GCM", nullptr) : nullptr;
  }();
  return cipher;
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// The key in a stack copy that is wiped on every path.
struct KeyCopy {
  BYTE bytes[kKeyBytes];
  ~KeyCopy() { SecureZero(bytes, sizeof bytes); }
};

bool SizesFit(DWORD plainBytes, DWORD sealedBytes, DWORD flags)
{
  // The sealed size must match exactly, because the tag's position is computed from plainBytes.
  return flags == CRYPTPROTECTMEMORY_SAME_PROCESS && plainBytes > 0 &&
         plainBytes % CRYPTPROTECTMEMORY_BLOCK_SIZE == 0 &&
         sealedBytes == plainBytes + kProtectionOverhead;
}

}  // namespace

void SecureZero(void *data, std::size_t size)
{
  // OPENSSL_cleanse is not optimised away, as a plain memset before a release could be.
  if (data && size) OPENSSL_cleanse(data, size);
}

LockedBuffer LockedBuffer::Allocate(std::size_t size, DWORD &status)
{
  LockedBuffer buffer;
  status = ERROR_INVALID_PARAMETER;
  if (size == 0) return buffer;
  const std::size_t page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, 32 gives 4127 / 4096 * 4096 = 4096, and 4097
  // gives 8192.
  const std::size_t mapped = (size + page - 1) / page * page;
  void *pages = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) {
    status = ERROR_NOT_ENOUGH_MEMORY;
    return buffer;
  }
  if (::mlock(pages, mapped) != 0) {
    ::munmap(pages, mapped);
    status = ERROR_WORKING_SET_QUOTA;
    return buffer;
  }
  // Kept out of core dumps and out of a forked child's copy.
  ::madvise(pages, mapped, MADV_DONTDUMP);
  ::madvise(pages, mapped, MADV_WIPEONFORK);
  // Set only once mapping and locking have succeeded, so a buffer returned with an error is empty
  // and its destructor does nothing.
  buffer.data_ = static_cast<BYTE *>(pages);
  buffer.size_ = size;
  buffer.mapped_ = mapped;
  status = 0;
  return buffer;
}

LockedBuffer::~LockedBuffer() { Reset(); }

LockedBuffer::LockedBuffer(LockedBuffer &&other) noexcept
    : data_(other.data_), size_(other.size_), mapped_(other.mapped_)
{
  // The source gives up the pages; otherwise both destructors would unmap them.
  other.data_ = nullptr;
  other.size_ = other.mapped_ = 0;
}

LockedBuffer &LockedBuffer::operator=(LockedBuffer &&other) noexcept
{
  if (this != &other) {
    Reset();
    data_ = other.data_;
    size_ = other.size_;
    mapped_ = other.mapped_;
    other.data_ = nullptr;
    other.size_ = other.mapped_ = 0;
  }
  return *this;
}

void LockedBuffer::Reset()
{
  if (!data_) return;
  // Wipes the whole mapping, not just size_ bytes, and does so before unlocking, while the pages
  // still cannot be swapped out.
  SecureZero(data_, mapped_);
  ::munlock(data_, mapped_);
  ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = mapped_ = 0;
}

DWORD CryptProtectMemory(const BYTE *plain, DWORD plainBytes, BYTE *sealed, DWORD sealedBytes,
                         DWORD flags)
{
  if (!plain || !sealed || !SizesFit(plainBytes, sealedBytes, flags)) return ERROR_INVALID_PARAMETER;
  KeyCopy key;
  if (!TheProcessKey().Get(key.bytes)) return ERROR_INVALID_DATA;
  // Sealed layout: nonce, then ciphertext as long as the plaintext, then tag.
  BYTE *nonce = sealed;
  BYTE *cipherText = sealed + kProtectionNonceBytes;
  BYTE *tag = cipherText + plainBytes;
  // A new nonce for each seal: GCM loses its protection when one repeats under the same key.
  if (!OpenSslRandom(nonce, kProtectionNonceBytes)) return ERROR_INVALID_DATA;
  CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  // The order matters: the tag can be read only after the final step.
  const bool done =
      context && EVP_EncryptInit_ex(context.get(), SealingCipher(), nullptr, key.bytes, nonce) == 1 &&
      EVP_EncryptUpdate(context.get(), cipherText, &written, plain, static_cast<int>(plainBytes)) == 1 &&
      EVP_EncryptFinal_ex(context.get(), cipherText + written, &finalWritten) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kProtectionTagBytes), tag) == 1;
  if (!done) {
    SecureZero(sealed, sealedBytes);
    return ERROR_INVALID_DATA;
  }
  return 0;
}

DWORD CryptUnprotectMemory(const BYTE *sealed, DWORD sealedBytes, BYTE *plain, DWORD plainBytes,
                           DWORD flags)
{
  if (!plain || !sealed || !SizesFit(plainBytes, sealedBytes, flags)) return ERROR_INVALID_PARAMETER;
  KeyCopy key;
  if (!TheProcessKey().Get(key.bytes)) return ERROR_INVALID_DATA;
  const BYTE *nonce = sealed;
  const BYTE *cipherText = sealed + kProtectionNonceBytes;
  BYTE tag[kProtectionTagBytes];
  // Copied because the control call takes a non-const pointer, while sealed is read-only.
  std::copy_n(cipherText + plainBytes, kProtectionTagBytes, tag);
  CipherContext context(EVP_CIPHER_CTX_new());
  int written = 0;
  int finalWritten = 0;
  // The final step compares the tag, so it must be set before that. A changed block, or one sealed
  // under another process's key, fails there.
  const bool done =
      context && EVP_DecryptInit_ex(context.get(), SealingCipher(), nullptr, key.bytes, nonce) == 1 &&
      EVP_DecryptUpdate(context.get(), plain, &written, cipherText, static_cast<int>(plainBytes)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kProtectionTagBytes), tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), plain + written, &finalWritten) == 1;
  if (!done) {
    // Decryption has already written to plain before the tag is checked, so unverified bytes must
    // not reach the caller.
    SecureZero(plain, plainBytes);
    return ERROR_INVALID_DATA;
  }
  return 0;
}

}  // namespace platform
