#include "pin_dialog.h"

#include "platform/win_error_codes.h"
#include "platform/winscard.h"

#include <cstdio>

namespace velstor {
namespace {

constexpr CK_RV kMaxTriesLeft = 14;

std::string HexText(unsigned long value)
{
  char text[16];
  // The mask keeps the output at eight digits where unsigned long has 64 bits: 87 becomes
  // "00000057".
  std::snprintf(text, sizeof text, "%08lX", value & 0xFFFFFFFFUL);
  return text;
}

std::u16string Widen(const char *text)
{
  std::u16string wide;
  // Going through unsigned char avoids sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (const char *c = text; *c; ++c) wide += static_cast<char16_t>(static_cast<unsigned char>(*c));
  return wide;
}

}  // namespace

DWORD PinBytesFromText(const SecureText &pin, platform::SecureBytes &bytes)
{
  bytes.clear();
  if (pin.empty()) return ERROR_INVALID_PARAMETER;
  // Built apart and moved over at the end, so `bytes` stays empty if a later character fails.
  // Reserving the full size avoids reallocations that would copy the PIN.
  platform::SecureBytes converted;
  converted.reserve(pin.size());
  for (char16_t c : pin) {
    if (c > 0xFF) return ERROR_NO_UNICODE_TRANSLATION;
    converted.push_back(static_cast<BYTE>(c & 0xFF));
  }
  bytes = std::move(converted);
  return 0;
}

// The label fills a fixed field and need not end in a null: "Token A" followed by 25 blanks gives
// 7 characters, and a full 32-byte label is read to its end.
std::u16string CaptionLabel(const unsigned char (&label)[kTokenLabelBytes])
{
  std::size_t length = kTokenLabelBytes;
  while (length > 0 && label[length - 1] == ' ') --length;
  std::u16string wide;
  for (std::size_t i = 0; i < length && label[i] != '\0'; ++i) wide += static_cast<char16_t>(label[i]);
  return wide;
}

PinDialog::PinDialog(PinDialogContext &context, std::u16string label, HWND owner)
    : context_(context), label_(std::move(label)), owner_(owner)
{
}

void PinDialog::OnInitDialog()
{
  view_ = PinDialogView{};
  view_.caption = Widen(kPinDialogCaption) + u' ' + label_;
}

void PinDialog::OnBnClickedOk(const SecureText &pin)
{
  if (ended_ || !view_.loginEnabled) return;
  context_.Trace("Retrieving PIN length");
  RetrievePin(pin, nullptr);
  context_.Trace("Retrieving PIN");
  platform::SecureBytes bytes;
  const DWORD conversion = RetrievePin(pin, &bytes);
  if (conversion != 0) {
    context_.Trace(("Failed to retrieve PIN: " + HexText(conversion)).c_str());
    EndWith(static_cast<LONG>(conversion));
  } else {
    context_.Trace("Logging in to token");
    const LONG status = Login(bytes.data(), static_cast<DWORD>(bytes.size()));
    if (status != SCARD_W_WRONG_CHV && status != SCARD_W_CHV_BLOCKED)
      EndWith(status == ERROR_SUCCESS ? kDialogOk : status);
  }
  context_.Trace("Initiating cleanup routine - OnBnClickedOk()");
  context_.Trace("Securely deleting PIN buffer");
  context_.Trace("Releasing PIN cache lock");
  if (ended_) context_.Trace("Cleanup routine success - OnBnClickedOk()");
}

DWORD PinDialog::RetrievePin(const SecureText &pin, platform::SecureBytes *bytes)
{
  context_.Trace("Retrieve PIN - Enter");
  DWORD result = 0;
  if (!bytes) {
    // The byte count is the character count: each character becomes one byte.
    context_.Trace("PIN buffer is NULL. Returning PIN length");
  } else {
    context_.Trace("Securely retrieving pin");
    result = PinBytesFromText(pin, *bytes);
    if (result != 0) context_.Trace(("Failed to properly retrieve PIN. Error: " + HexText(result)).c_str());
  }
  context_.Trace("Initiating cleanup routine - RetrievePIN");
  context_.Trace("Cleanup routine success - RetrievePIN");
  context_.Trace("Retrieve PIN - Exit");
  return result;
}

LONG PinDialog::Login(const BYTE *pin, DWORD length)
{
  context_.Trace("Login - Entry");
  context_.Trace("Initiating login to cryptographic session");
  const CK_RV rv = context_.VendorLogin(pin, length);
  if (rv == CKR_OK) {
    context_.Trace("Login success");
    // The only path that caches the PIN, as here the token has accepted it.
    context_.StorePinToCache(pin, length);
    return ERROR_SUCCESS;
  }
  // Values from 1 to 14 are taken as the number of tries left, not as an error code: 3 shows
  // "Incorrect PIN. Retries left: 3".
  if (rv >= 1 && rv <= kMaxTriesLeft) {
    view_.errorText = std::string(kWrongPinText) + ": " + std::to_string(rv);
    context_.Trace(view_.errorText.c_str());
    return SCARD_W_WRONG_CHV;
  }
  if (rv == CKR_PIN_LOCKED) {
    view_.errorText = kPinLockedText;
    view_.pinEnabled = false;
    view_.loginEnabled = false;
    context_.Trace(kPinLockedText);
    return SCARD_W_CHV_BLOCKED;
  }
  if (rv == CKR_USER_ALREADY_LOGGED_IN) {
    // Logged in by someone else: the PIN typed here was never checked, so it is not cached.
    context_.Trace("User is already logged in");
    context_.Trace("Login success");
    return ERROR_SUCCESS;
  }
  context_.Trace(("An unexpected error occured. Refer to PKCS logs for more info " + HexText(rv)).c_str());
  return context_.MapModuleStatus(rv);
}

void PinDialog::OnBnClickedCancel()
{
  if (ended_) return;
  context_.Trace("Login cancelled");
  context_.Trace("Releasing PIN cache lock");
  EndWith(kDialogCancel);
}

void PinDialog::OnEditFailed()
{
  if (ended_) return;
  context_.Trace("Failed to generate random number");
  // Kept besides the result, so a caller can tell this failure from a module status with the same
  // value.
  editFailed_ = true;
  EndWith(NTE_INTERNAL_ERROR);
}

void PinDialog::OnCreateFailed()
{
  if (ended_) return;
  context_.Trace("The PIN dialog could not be created");
  EndWith(ERROR_GEN_FAILURE);   // not 2: that is IDCANCEL
}

// Does not check ended_ itself; each handler does so before calling it.
void PinDialog::EndWith(LONG result)
{
  ended_ = true;
  result_ = result;
}

}  // namespace velstor
