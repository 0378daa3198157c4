#include "test_controls.h"

#include "platform/openssl_context.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <set>
#include <thread>

namespace veldsim {
namespace {

// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about to be
// released.
void Wipe(veldsim_journal_entry &entry) { OPENSSL_cleanse(&entry, sizeof entry); }

constexpr std::size_t kSaltSize = 32;

// Drawn once per process: a digest found in one process's journal says nothing elsewhere.
const unsigned char *Salt()
{
  static const auto salt = [] {
    std::array<unsigned char, kSaltSize> bytes{};
    if (!platform::OpenSslRandom(bytes.data(), bytes.size()))
      throw std::runtime_error("no random salt for the call journal");
    return bytes;
  }();
  return salt.data();
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Fetched once from the module's own context and kept to the end, like the context.
const EVP_MD *Sha256()
{
  static const EVP_MD *const digest = [] {
    OSSL_LIB_CTX *context = platform::OpenSslContext();
    return context ? EVP_MD_fetch(context, "SHA256", nullptr) : nullptr;
  }();
  return digest;
}

}  // namespace

TestControls &TestControls::Instance()
{
  static TestControls controls;
  return controls;
}

// Wipes the entries still held when the process ends normally.
TestControls::~TestControls() { ClearJournal(); }

// A new fault replaces the function's earlier one together with what was left of its skip and
// count. A count of 0 removes the fault, so no stored fault has a count of 0.
void TestControls::SetFault(const std::string &function, CK_ULONG count, CK_RV rv, CK_ULONG skip)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (count == 0)
    faults_.erase(function);
  else
    faults_[function] = Fault{skip, count, rv};
}

void TestControls::ClearFaults()
{
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

// With skip 1 and count 2, the first call gets nothing, the second and third get rv, and the
// fourth gets nothing because the fault has been erased.
std::optional<CK_RV> TestControls::TakeFault(const std::string &function)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find(function);
  if (it == faults_.end()) return std::nullopt;
  if (it->second.skip > 0) {
    --it->second.skip;
    return std::nullopt;
  }
  CK_RV rv = it->second.rv;
  // The count is at least 1 here, so the decrement cannot wrap. The code was copied out beforehand
  // because erasing invalidates the iterator.
  if (--it->second.count == 0) faults_.erase(it);
  return rv;
}

void TestControls::SetDelay(const std::string &function, CK_ULONG milliseconds)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (milliseconds == 0)
    delays_.erase(function);
  else
    delays_[function] = milliseconds;
}

void TestControls::ClearDelays()
{
  std::lock_guard<std::mutex> lock(mutex_);
  delays_.clear();
}

void TestControls::Delay(const std::string &function)
{
  CK_ULONG milliseconds = 0;
  {
    // The lock covers the lookup only. Sleeping under it would hold up every other thread that
    // needs the controls.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = delays_.find(function);
    if (it != delays_.end()) milliseconds = it->second;
  }
  if (milliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TestControls::Record(const veldsim_journal_entry &entry)
{
  // The flag is atomic and read without the lock. Turning the journal off stops new entries but
  // keeps those already recorded.
  if (!journalOn_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // A full journal gives up its oldest entry, so index 0 is the oldest one kept and the other
  // indexes move down by one.
  if (journal_.size() >= VELDSIM_JOURNAL_CAPACITY) {
    Wipe(journal_.front());
    journal_.pop_front();
  }
  journal_.push_back(entry);
}

std::size_t TestControls::JournalSize()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return journal_.size();
}

// Copies the entry out under the lock. The journal may shrink or shift after a call of
// JournalSize, so a caller must check the result rather than rely on the earlier size.
bool TestControls::JournalEntry(std::size_t index, veldsim_journal_entry *entry)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= journal_.size()) return false;
  *entry = journal_[index];
  return true;
}

void TestControls::ClearJournal()
{
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto &entry : journal_) Wipe(entry);
  journal_.clear();
}

void PinDigest(const CK_UTF8CHAR *pin, CK_ULONG length, CK_BYTE (&digest)[VELDSIM_PIN_DIGEST_SIZE])
{
  static_assert(VELDSIM_PIN_DIGEST_SIZE == 32, "SHA-256");
  DigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  unsigned int written = 0;
  if (!context || !Sha256() || EVP_DigestInit_ex(context.get(), Sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), Salt(), kSaltSize) != 1 ||
      EVP_DigestUpdate(context.get(), pin, length) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest, &written) != 1 || written != sizeof digest)
    throw std::runtime_error("cannot digest a PIN for the call journal");
}

bool IsModuleFunctionName(const std::string &name)
{
  // Built on the first call and then shared. Names must match exactly, upper and lower case
  // included.
  static const std::set<std::string> kNames = {
      "C_Initialize", "C_Finalize", "C_GetInfo", "C_GetFunctionList", "C_GetSlotList",
      "C_GetSlotInfo", "C_GetTokenInfo", "C_GetMechanismList", "C_GetMechanismInfo",
      "C_InitToken", "C_InitPIN", "C_SetPIN", "C_OpenSession", "C_CloseSession",
      "C_CloseAllSessions", "C_GetSessionInfo", "C_GetOperationState", "C_SetOperationState",
      "C_Login", "C_Logout", "C_CreateObject", "C_CopyObject", "C_DestroyObject",
      "C_GetObjectSize", "C_GetAttributeValue", "C_SetAttributeValue", "C_FindObjectsInit",
      "C_FindObjects", "C_FindObjectsFinal", "C_EncryptInit", "C_Encrypt", "C_EncryptUpdate",
      "C_EncryptFinal", "C_DecryptInit", "C_Decrypt", "C_DecryptUpdate", "C_DecryptFinal",
      "C_DigestInit", "C_Digest", "C_DigestUpdate", "C_DigestKey", "C_DigestFinal",
      "C_SignInit", "C_Sign", "C_SignUpdate", "C_SignFinal", "C_SignRecoverInit",
      "C_SignRecover", "C_VerifyInit", "C_Verify", "C_VerifyUpdate", "C_VerifyFinal",
      "C_VerifyRecoverInit", "C_VerifyRecover", "C_DigestEncryptUpdate",
      "C_DecryptDigestUpdate", "C_SignEncryptUpdate", "C_DecryptVerifyUpdate",
      "C_GenerateKey", "C_GenerateKeyPair", "C_WrapKey", "C_UnwrapKey", "C_DeriveKey",
      "C_SeedRandom", "C_GenerateRandom", "C_GetFunctionStatus", "C_CancelFunction",
      "C_WaitForSlotEvent", "C_TRV_SetTokenLabel", "C_TRV_UnblockUserPIN", "C_TRV_InitToken",
      "C_TRV_LoadCert", "C_TRV_RefreshTokenFlag", "C_TRV_Login", "C_TRV_GetPinMinMax",
      "C_TRV_FindPriPubKey", "C_TRV_PINVerificationStatus"};
  return kNames.count(name) != 0;
}

}  // namespace veldsim
