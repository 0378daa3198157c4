/*
 * Runs one token initialisation on its own thread and hands the outcome to a callback. Run starts
 * Entry, which lets Initialize make the module calls, turns a thrown WorkflowFailure or
 * std::exception into the final text, wipes the job's PINs and then calls m_done on the worker
 * thread. Initialize closes the record's session, compares the serial number and calls
 * InitializeToken, a second time after CKR_SESSION_EXISTS. The worker uses m_job without a lock,
 * so it belongs to the worker until Join returns.
 */
#include "app/frame/initialization_thread.h"

#include <array>
#include <cstring>
#include <exception>
#include <system_error>

#include <string.h>   // explicit_bzero

#include <wx/intl.h>

#include "app/frame/workflow_rules.h"
#include "token/messages.h"
#include "token/random_pin.h"
#include "token/veld_cryptoki.h"

namespace {

constexpr std::size_t kLabelBuffer = 33;
constexpr std::size_t kPinBuffer = 16;

// A fixed buffer of the module record, zero-filled and wiped when it goes.
template <std::size_t N>
class WipedBytes {
 public:
  WipedBytes() { bytes_.fill(0); }
  // A plain memset just before the lifetime ends could be optimised away; explicit_bzero is kept.
  ~WipedBytes() { explicit_bzero(bytes_.data(), bytes_.size()); }
  WipedBytes(const WipedBytes &) = delete;
  WipedBytes &operator=(const WipedBytes &) = delete;

  // The low byte of each character, at most `room` of them; the callers checked that the
  // text fits.
  CK_ULONG Fill(const wxString &text, std::size_t room = N) {
    std::size_t count = 0;
    for (const wxUniChar c : text) {
      if (count == room || count == N) break;
      // U+00E9 is stored as 0xE9, but U+20AC would be cut to 0xAC, so the text must already be
      // one-byte characters.
      bytes_[count++] = static_cast<CK_BYTE>(c.GetValue() & 0xFF);
    }
    return static_cast<CK_ULONG>(count);
  }
  CK_UTF8CHAR_PTR Data() { return bytes_.data(); }

 private:
  std::array<CK_BYTE, N> bytes_;
};

// A negative setting becomes 0; cast directly, -1 would turn into the largest CK_ULONG.
CK_ULONG Limit(int value) { return static_cast<CK_ULONG>(value > 0 ? value : 0); }

}  // namespace

InitializationJob::~InitializationJob() {
  WipeString(userPin);
  WipeString(soPin);
}

InitializationThread::InitializationThread(VELDACryptoki &cryptoki, InitializationJob job,
                                           Done done)
    : m_cryptoki(cryptoki), m_job(std::move(job)), m_done(std::move(done)) {}

InitializationThread::~InitializationThread() { Join(); }

wxThreadError InitializationThread::Run() {
  try {
    // The lambda holds this, so the object must outlive the thread; the destructor's Join ensures
    // it. If the start throws, m_thread stays unjoinable and Join does nothing.
    m_thread = std::thread([this] { Entry(); });
  } catch (const std::system_error &) {
    return wxTHREAD_NO_RESOURCE;
  }
  return wxTHREAD_NO_ERROR;
}

void InitializationThread::Join() {
  // A thread cannot join itself, so a call from inside the callback returns at once.
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) m_thread.join();
}

void InitializationThread::Entry() {
  InitializationOutcome outcome;
  outcome.slotIndex = m_job.slotIndex;
  // Starts as the old handle, so a failure before the session is closed still reports it as open.
  outcome.session = m_job.record.hSession;
  try {
    outcome.text = Initialize(outcome);
  } catch (const WorkflowFailure &failure) {
    outcome.text = failure.Text();
  } catch (const std::exception &) {
    outcome.text = GetCryptokiErrorMessage(CKR_GENERAL_ERROR, _("Failed to initialize token."));
  }
  WipeString(m_job.userPin);
  WipeString(m_job.soPin);
  m_done(std::move(outcome));
}

wxString InitializationThread::Initialize(InitializationOutcome &outcome) {
  const SlotTreeItem &record = m_job.record;
  const wxString initFailed = _("Failed to initialize token.");
  const wxString failed = m_job.reinitialize ? _("Failed to re-initialize token.") : initFailed;

  if (record.hSession != 0) {
    const CK_RV rv = m_cryptoki.CloseSession(record.hSession);
    // An invalid handle means the session is already gone, which is as good as closed.
    if (rv != CKR_OK && rv != CKR_SESSION_HANDLE_INVALID) {
      throw WorkflowFailure(GetCryptokiErrorMessage(rv, failed));
    }
    outcome.session = 0;
  }

  // A token put in the slot since the user chose is never wiped.
  CK_TOKEN_INFO now{};
  CK_RV rv = m_cryptoki.GetTokenInfo(record.slotId, &now);
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, initFailed));
  // The serial number is a fixed-size field without a terminating NUL, so all its bytes are
  // compared.
  if (std::memcmp(now.serialNumber, record.tokenInfo.serialNumber, sizeof now.serialNumber) != 0) {
    throw WorkflowFailure(JoinMessages(
        initFailed, _("The card/token in the slot is not the one that was chosen; it has not been changed.")));
  }

  rv = InitializeToken();
  // An open session blocks initialisation. All sessions on the slot are closed and the call is
  // made once more; a second CKR_SESSION_EXISTS fails like any other code.
  if (rv == CKR_SESSION_EXISTS) {
    const CK_RV closed = m_cryptoki.CloseAllSessions(record.slotId);
    if (closed != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(closed, initFailed));
    outcome.session = 0;
    rv = InitializeToken();
  }
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, initFailed));
  outcome.initialized = true;

  // The token holds the new PINs from here on, whatever the reading back says.
  const wxString done = m_job.reinitialize ? _("Token has been re-initialized successfully.")
                                           : _("Token has been initialized successfully.");
  CK_TOKEN_INFO info{};
  rv = m_cryptoki.GetTokenInfo(record.slotId, &info);
  // Returned, not thrown: initialized stays true and infoRead false, and the text joins the
  // success with the read error.
  if (rv != CKR_OK) {
    return JoinMessages(done, GetCryptokiErrorMessage(rv, _("Failed to retrieve token info.")));
  }
  outcome.info = info;
  outcome.infoRead = true;
  return done;
}

// params only points into the three local buffers, so they must live until the module call
// returns; they are wiped on leaving.
CK_RV InitializationThread::InitializeToken() {
  WipedBytes<kLabelBuffer> label;
  WipedBytes<kPinBuffer> userPin;
  WipedBytes<kPinBuffer> soPin;
  label.Fill(m_job.label, kLabelBuffer - 1);   // the NUL stays
  TokenInitParams params{};
  params.pLabel = label.Data();
  params.pUserPin = userPin.Data();
  params.ulUserPinLen = userPin.Fill(m_job.userPin);
  params.ulUserPinErrorLimit = Limit(m_job.user.errorLimit);
  params.ulUserPinMaxLen = Limit(m_job.user.maxLength);
  params.ulUserPinMinLen = Limit(m_job.user.minLength);
  params.pSoPin = soPin.Data();
  params.ulSoPinLen = soPin.Fill(m_job.soPin);
  params.ulSoPinErrorLimit = Limit(m_job.so.errorLimit);
  params.ulSoPinMaxLen = Limit(m_job.so.maxLength);
  params.ulSoPinMinLen = Limit(m_job.so.minLength);
  params.ulMaxRsaKeyPairs = Limit(m_job.maxRsaKeyPairs);
  params.bEnableClearCard = m_job.clearCard ? 1 : 0;
  return m_cryptoki.InitializeToken(0, m_job.record.slotId, params);
}
