#include "test_controls.h"

#include <openssl/crypto.h>

#include <chrono>
#include <set>
#include <thread>

namespace veldsim {
namespace {

void Wipe(veldsim_journal_entry &entry) { OPENSSL_cleanse(&entry, sizeof entry); }

}  // namespace

TestControls &TestControls::Instance()
{
  static TestControls controls;
  return controls;
}

TestControls::~TestControls() { ClearJournal(); }

void TestControls::SetFault(const std::string &function, CK_ULONG count, CK_RV rv)
{
  std::lock_guard<std::mutex> lock(mutex_);
  if (count == 0)
    faults_.erase(function);
  else
    faults_[function] = Fault{count, rv};
}

void TestControls::ClearFaults()
{
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
}

std::optional<CK_RV> TestControls::TakeFault(const std::string &function)
{
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = faults_.find(function);
  if (it == faults_.end()) return std::nullopt;
  CK_RV rv = it->second.rv;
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
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = delays_.find(function);
    if (it != delays_.end()) milliseconds = it->second;
  }
  if (milliseconds) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void TestControls::Record(const veldsim_journal_entry &entry)
{
  std::lock_guard<std::mutex> lock(mutex_);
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

bool IsModuleFunctionName(const std::string &name)
{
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
