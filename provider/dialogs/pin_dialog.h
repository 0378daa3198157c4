// The PIN dialog without a toolkit: what its Login and Cancel handlers do with the typed
// PIN, the token's answer to the vendor login and the texts shown. The typed characters
// stay in the masked edit of whoever shows the dialog (masked_pin_edit.h); the model gets
// the PIN only when Login is pressed, and wipes it at once.
#pragma once

#include "masked_pin_edit.h"

#include "platform/cng_key_storage.h"

#include <p11-kit/pkcs11.h>

#include <functional>
#include <string>

namespace velstor {

inline constexpr const char *kPinDialogCaption = "Enter PIN for";
inline constexpr const char *kPinDialogPinLabel = "PIN:";
inline constexpr const char *kPinDialogFooter = "Key Storage Provider";
inline constexpr const char *kWrongPinText = "Incorrect PIN. Retries left";
inline constexpr const char *kPinLockedText = "Pin is locked";
inline constexpr std::size_t kPinDialogLimit = 16;
inline constexpr std::size_t kTokenLabelBytes = 32;

// Dialog results: IDOK, IDCANCEL, or else the failure status of the Login handler.
constexpr LONG kDialogOk = 1;
constexpr LONG kDialogCancel = 2;
constexpr LONG ERROR_NO_UNICODE_TRANSLATION = 1113;

// What a window shows of the PIN dialog at one moment.
struct PinDialogView {
  std::u16string caption;
  std::string errorText;      // shown in red bold; empty when there is none
  bool pinEnabled = true;     // false once the PIN is locked: only Cancel remains
  bool loginEnabled = true;
  std::size_t limit = kPinDialogLimit;
};

// What the dialog asks of the provider: the vendor login on the provider's session, the
// PIN cache and the dialog's trace.
class PinDialogContext {
 public:
  virtual ~PinDialogContext() = default;
  virtual CK_RV VendorLogin(const BYTE *pin, CK_ULONG length) = 0;
  virtual void StorePinToCache(const BYTE *pin, DWORD length) = 0;
  virtual void Trace(const char *line) = 0;
  // A module value the dialog does not expect, as the provider reports it.
  virtual LONG MapModuleStatus(CK_RV rv) = 0;
};

// The PIN's bytes for the token, as TAVLEN makes them: the low 8 bits of each character.
// An empty PIN gives ERROR_INVALID_PARAMETER, a character above 0xFF
// ERROR_NO_UNICODE_TRANSLATION; `bytes` is then empty.
DWORD PinBytesFromText(const SecureText &pin, platform::SecureBytes &bytes);
// The token label for the caption: trailing blanks dropped, each byte widened the same way.
std::u16string CaptionLabel(const unsigned char (&label)[kTokenLabelBytes]);

class PinDialog {
 public:
  // `owner` is the window the caller named; a window of another process cannot own the
  // helper's, so it is kept only.
  PinDialog(PinDialogContext &context, std::u16string label, HWND owner);
  PinDialog(const PinDialog &) = delete;
  PinDialog &operator=(const PinDialog &) = delete;

  // Caption "Enter PIN for <label>", empty error text, the limit of 16.
  void OnInitDialog();
  // Login pressed with the typed PIN. A wrong or locked PIN keeps the dialog open.
  void OnBnClickedOk(const SecureText &pin);
  // Cancel, Escape, or the window gone.
  void OnBnClickedCancel();
  // The masked edit could not draw its pad: the dialog ends with NTE_INTERNAL_ERROR.
  void OnEditFailed();
  // No window could be created for the dialog (the helper did not start).
  void OnCreateFailed();

  const PinDialogView &View() const { return view_; }
  HWND Owner() const { return owner_; }
  bool Ended() const { return ended_; }
  // kDialogOk, kDialogCancel or a failure status; meaningful once ended.
  LONG Result() const { return result_; }
  bool EditFailed() const { return editFailed_; }

 private:
  // The typed PIN's bytes into `bytes`; without them only the length is asked for.
  DWORD RetrievePin(const SecureText &pin, platform::SecureBytes *bytes);
  LONG Login(const BYTE *pin, DWORD length);
  void EndWith(LONG result);

  PinDialogContext &context_;
  std::u16string label_;
  HWND owner_;
  PinDialogView view_;
  bool ended_ = false;
  bool editFailed_ = false;
  LONG result_ = kDialogCancel;
};

}  // namespace velstor
