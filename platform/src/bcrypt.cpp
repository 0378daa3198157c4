/*
 * Hands out and takes back algorithm handles for RSA alone, with no cryptography behind them. Each
 * handle is the address of a heap object that stays in one process-wide set from open to close.
 * One mutex guards that set and a countdown of forced open failures.
 */
#include "platform/bcrypt.h"

#include <mutex>
#include <string_view>
#include <unordered_set>

namespace {

// An open algorithm handle points at one of these.
struct AlgorithmProvider {
  char tag[4] = {'A', 'L', 'G', 'P'};
};

struct Providers {
  std::mutex lock;
  std::unordered_set<AlgorithmProvider *> open;
  NTSTATUS failure = STATUS_SUCCESS;
  unsigned failuresLeft = 0;
};

Providers &State() {
  static Providers &state = *new Providers;  // outlives callers at exit
  return state;
}

}  // namespace

NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *phAlgorithm, LPCWSTR pszAlgId,
                                     LPCWSTR pszImplementation, ULONG dwFlags) {
  Providers &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  // Runs before the argument checks, so a bad call uses up a failure too: after a count of 2, two
  // opens fail whatever they pass.
  if (state.failuresLeft > 0) {
    --state.failuresLeft;
    return state.failure;
  }
  if (!phAlgorithm || !pszAlgId || dwFlags != 0) return STATUS_INVALID_PARAMETER;
  if (std::u16string_view(pszAlgId) != BCRYPT_RSA_ALGORITHM || pszImplementation)
    return STATUS_NOT_FOUND;
  auto *provider = new AlgorithmProvider;
  state.open.insert(provider);
  *phAlgorithm = provider;
  return STATUS_SUCCESS;
}

NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG) {
  Providers &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  auto *provider = static_cast<AlgorithmProvider *>(hAlgorithm);
  // Looked up by address alone, so null or an already closed handle is refused before the delete.
  if (state.open.erase(provider) == 0) return STATUS_INVALID_HANDLE;
  delete provider;
  return STATUS_SUCCESS;
}

namespace platform {

void FailAlgorithmProviderOpens(NTSTATUS status, unsigned count) {
  Providers &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  state.failure = status;
  // With STATUS_SUCCESS a leftover count would make opens report success without setting
  // *phAlgorithm.
  state.failuresLeft = status == STATUS_SUCCESS ? 0 : count;
}

unsigned OpenAlgorithmProviders() {
  Providers &state = State();
  std::lock_guard<std::mutex> guard(state.lock);
  return static_cast<unsigned>(state.open.size());
}

}  // namespace platform
