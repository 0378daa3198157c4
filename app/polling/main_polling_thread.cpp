#include "app/polling/main_polling_thread.h"

#include <chrono>
#include <system_error>

#include <wx/translation.h>

#include "token/messages.h"
#include "token/veld_cryptoki.h"

namespace {

constexpr std::chrono::milliseconds kPollInterval{1000};

}  // namespace

MainPollingThread::MainPollingThread(PollTarget &target, VELDACryptoki &cryptoki)
    : m_target(target), m_cryptoki(cryptoki) {}

MainPollingThread::~MainPollingThread() { Stop(); }

bool MainPollingThread::Run() {
  std::lock_guard<std::mutex> lock(m_gate);
  if (m_bStarted || m_bStopping) return false;
  try {
    m_thread = std::thread(&MainPollingThread::Loop, this);
  } catch (const std::system_error &) {
    return false;
  }
  m_bStarted = true;
  return true;
}

void MainPollingThread::Pause() {
  // The flag first: the poller checks it under the gate before each call, so once the gate
  // is ours its call under way has ended and no further one starts. Only waiting for the
  // gate would let the poller take it back for its next call.
  m_bPaused = true;
  std::lock_guard<std::mutex> wait(m_gate);
}

void MainPollingThread::Resume() {
  if (m_bStopping) return;
  m_bPaused = false;
}

bool MainPollingThread::IsPaused() const { return m_bPaused; }

bool MainPollingThread::IsRunning() const { return m_bStarted && !m_bStopping && !m_bPaused; }

bool MainPollingThread::IsBusy() const { return m_bBusy; }

void MainPollingThread::Stop() {
  m_bStopping = true;
  {
    // Waits for a call under way; the sleeping loop has then either seen the flag or waits
    // for the notification.
    std::lock_guard<std::mutex> wait(m_gate);
  }
  m_wake.notify_all();
  std::lock_guard<std::mutex> join(m_joinLock);
  if (m_thread.joinable()) m_thread.join();
}

void MainPollingThread::Loop() {
  std::unique_lock<std::mutex> lock(m_gate);
  while (!m_bStopping) {
    lock.unlock();
    Poll();
    lock.lock();
    m_wake.wait_for(lock, kPollInterval, [this] { return m_bStopping.load(); });
  }
}

std::optional<CK_RV> MainPollingThread::CountSlots(CK_BBOOL tokenPresent, CK_ULONG &count) {
  std::lock_guard<std::mutex> lock(m_gate);
  if (m_bPaused || m_bStopping) return std::nullopt;
  m_bBusy = true;
  const CK_RV rv = m_cryptoki.GetSlotList(tokenPresent, nullptr, &count);
  m_bBusy = false;
  return rv;
}

void MainPollingThread::Post(const SlotListEvent &event) {
  std::lock_guard<std::mutex> lock(m_gate);
  if (m_bStopping) return;
  m_target.NotifyPending() = true;
  m_target.PostSlotList(event);
}

void MainPollingThread::Poll() {
  if (m_target.NotifyPending()) return;
  const int lastSlotCount = m_target.GetSlotCount();
  const int lastTokenCount = m_target.GetTokenCount();

  SlotListEvent event;
  CK_ULONG slotCount = 0;
  const std::optional<CK_RV> slotRv = CountSlots(CK_FALSE, slotCount);
  if (!slotRv) return;
  if (*slotRv != CKR_OK) {
    event.failed = true;
    event.failureText = GetCryptokiErrorMessage(*slotRv, _("Failed to get total number of slots."));
    Post(event);
    return;
  }
  event.slotCount = static_cast<int>(slotCount);
  // With no slot the token count is not asked and keeps its last value.
  event.tokenCount = lastTokenCount;
  if (slotCount > 0) {
    CK_ULONG tokenCount = 0;
    const std::optional<CK_RV> tokenRv = CountSlots(CK_TRUE, tokenCount);
    if (!tokenRv) return;
    if (*tokenRv != CKR_OK) {
      event.failed = true;
      event.failureText =
          GetCryptokiErrorMessage(*tokenRv, _("Failed to get total number of tokens."));
      Post(event);
      return;
    }
    event.tokenCount = static_cast<int>(tokenCount);
  }
  // After a failure the counts kept may well be right again, but the list and the status
  // bar still show the failure.
  if (event.slotCount == lastSlotCount && event.tokenCount == lastTokenCount &&
      !m_target.CountFailureShown()) {
    return;
  }
  Post(event);
}
