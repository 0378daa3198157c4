/*
 * Answers the library, slot and token queries of the PKCS#11 module and initializes a token.
 * Arguments are checked first; the calls that take a slot id then ask the Module singleton for the
 * slot's reader and copy what they need into the caller's structure through the helpers at the
 * top. The queries leave the token as it is. InitToken alone changes it, and does so inside
 * Module::ChangeSlotToken once its parameters have been parsed.
 */
#include "calls.h"
#include "module.h"

#include "simtoken/objects.h"
#include "simtoken/token_rules.h"

#include <algorithm>
#include <cstring>

namespace veldsim {
namespace {

constexpr std::size_t kInitLabelBuffer = simtoken::kLabelSize + 1;  // the label and its NUL

// The text cut to the field and padded with blanks, as simtoken::BlankPadded makes it,
// written in place.
void CopyPadded(unsigned char *field, std::size_t width, const std::string &text)
{
  // The blanks go in first and the text over them, so "VELDA" in a 32-byte field is followed by 27
  // blanks. A text longer than the field is cut, and no NUL is written in either case.
  std::memset(field, ' ', width);
  std::memcpy(field, text.data(), std::min(text.size(), width));
}

CK_VERSION ToVersion(const simtoken::Version &v) { return CK_VERSION{v.major, v.minor}; }

// The session counts are passed in because the Module keeps them, not the token.
void FillTokenInfo(const simtoken::Token &token, std::size_t sessions, std::size_t rwSessions,
                   CK_TOKEN_INFO *info)
{
  // Clears the whole structure, padding included, so that nothing the caller had there remains.
  std::memset(info, 0, sizeof *info);
  CopyPadded(info->label, sizeof info->label, token.label);
  CopyPadded(info->manufacturerID, sizeof info->manufacturerID, token.manufacturer);
  CopyPadded(info->model, sizeof info->model, token.model);
  CopyPadded(info->serialNumber, sizeof info->serialNumber, token.serial);
  info->flags = simtoken::TokenInfoFlags(token);
  info->ulMaxSessionCount = token.maxSessionCount;
  info->ulSessionCount = sessions;
  info->ulMaxRwSessionCount = token.maxRwSessionCount;
  info->ulRwSessionCount = rwSessions;
  // These limits are the User PIN's; a caller gets the SO PIN's through GetPinMinMax.
  info->ulMaxPinLen = token.userPin.maxLength;
  info->ulMinPinLen = token.userPin.minLength;
  info->ulTotalPublicMemory = token.totalPublicMemory;
  info->ulFreePublicMemory = simtoken::FreeMemory(token, false);
  info->ulTotalPrivateMemory = token.totalPrivateMemory;
  info->ulFreePrivateMemory = simtoken::FreeMemory(token, true);
  info->hardwareVersion = ToVersion(token.hardwareVersion);
  info->firmwareVersion = ToVersion(token.firmwareVersion);
  // Replaces the zeros of the memset above: the time field is text and holds blanks when there is
  // no time to report.
  std::memset(info->utcTime, ' ', sizeof info->utcTime);
}

// A null PIN with length 0 is taken as an empty PIN, while a null PIN with any other length is
// refused. The length alone decides the size, so a NUL byte inside a PIN is kept.
CK_RV CopyPin(const CK_UTF8CHAR *pin, CK_ULONG length, std::string *out)
{
  if (!pin && length) return CKR_ARGUMENTS_BAD;
  // std::string::assign must not be given a null pointer, so a literal stands in for it; the check
  // above ensures that length is 0 then.
  out->assign(reinterpret_cast<const char *>(pin ? pin : reinterpret_cast<const CK_UTF8CHAR *>("")), length);
  return CKR_OK;
}

// Fills the output step by step, so after a failure it may hold a label or a PIN already; the
// caller must discard it.
CK_RV ReadInitParams(const TokenInitParams &in, simtoken::InitParameters *out)
{
  if (!in.pLabel) return CKR_ARGUMENTS_BAD;
  // The search covers the label and its NUL. A label of exactly kLabelSize bytes passes if the NUL
  // follows at once; one byte more is refused.
  const void *end = std::memchr(in.pLabel, 0, kInitLabelBuffer);
  if (!end) return CKR_ARGUMENTS_BAD;  // no NUL within the label buffer
  out->label.assign(reinterpret_cast<const char *>(in.pLabel),
                    static_cast<const unsigned char *>(end) - in.pLabel);
  CK_RV rv = CopyPin(in.pUserPin, in.ulUserPinLen, &out->userPin);
  if (rv == CKR_OK) rv = CopyPin(in.pSoPin, in.ulSoPinLen, &out->soPin);
  if (rv != CKR_OK) return rv;
  // The limits are handed on as given; no range is checked here.
  out->userPinErrorLimit = in.ulUserPinErrorLimit;
  out->userPinMaxLength = in.ulUserPinMaxLen;
  out->userPinMinLength = in.ulUserPinMinLen;
  out->soPinErrorLimit = in.ulSoPinErrorLimit;
  out->soPinMaxLength = in.ulSoPinMaxLen;
  out->soPinMinLength = in.ulSoPinMinLen;
  out->maxRsaKeyPairs = in.ulMaxRsaKeyPairs;
  out->clearCardEnabled = in.bEnableClearCard != 0;
  return CKR_OK;
}

}  // namespace

CK_RV GetInfo(CK_INFO_PTR info)
{
  if (!info) return CKR_ARGUMENTS_BAD;
  std::memset(info, 0, sizeof *info);
  info->cryptokiVersion = CK_VERSION{2, 20};
  CopyPadded(info->manufacturerID, sizeof info->manufacturerID, "VELDA");
  CopyPadded(info->libraryDescription, sizeof info->libraryDescription, "VELDA PKCS#11 module");
  info->libraryVersion = CK_VERSION{1, 0};
  return CKR_OK;
}

// With slots null only the number of slots is written and the incoming *count is not used.
// Otherwise *count must hold the capacity of slots on entry.
CK_RV GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR slots, CK_ULONG_PTR count)
{
  if (!count) return CKR_ARGUMENTS_BAD;
  const simtoken::DeviceState &state = Module::Instance().State();
  CK_ULONG found = 0;
  for (const auto &reader : state.readers) {
    if (tokenPresent && !reader.token) continue;
    // Counting goes on after the array is full. With three matching readers and *count 2, two ids
    // are written, *count becomes 3 and the result is CKR_BUFFER_TOO_SMALL.
    if (slots && found < *count) slots[found] = reader.slotId;
    ++found;
  }
  // Must be worked out before *count, still the capacity here, is overwritten.
  bool tooSmall = slots && found > *count;
  *count = found;
  return tooSmall ? CKR_BUFFER_TOO_SMALL : CKR_OK;
}

CK_RV GetSlotInfo(CK_SLOT_ID slotId, CK_SLOT_INFO_PTR info)
{
  if (!info) return CKR_ARGUMENTS_BAD;
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = Module::Instance().FindSlot(slotId, &reader);
  if (rv != CKR_OK) return rv;
  std::memset(info, 0, sizeof *info);
  CopyPadded(info->slotDescription, sizeof info->slotDescription, reader->description);
  CopyPadded(info->manufacturerID, sizeof info->manufacturerID, reader->manufacturer);
  // The token flag is taken from the reader at each call, so it follows a token being inserted or
  // removed as far as the Module's state shows it.
  info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (reader->token ? CKF_TOKEN_PRESENT : 0);
  info->hardwareVersion = CK_VERSION{1, 0};
  info->firmwareVersion = CK_VERSION{1, 0};
  return CKR_OK;
}

CK_RV GetTokenInfo(CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info)
{
  if (!info) return CKR_ARGUMENTS_BAD;
  Module &module = Module::Instance();
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = module.FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  // The first count covers all sessions, the second the read/write ones only. The token may be
  // dereferenced because FindUsableToken has succeeded.
  FillTokenInfo(*reader->token, module.SessionCount(*reader, false), module.SessionCount(*reader, true), info);
  return CKR_OK;
}

// which: 1 the SO PIN's range, 0 the User PIN's.
CK_RV GetPinMinMax(CK_ULONG which, CK_SLOT_ID slotId, CK_TOKEN_INFO_PTR info)
{
  if (!info || which > 1) return CKR_ARGUMENTS_BAD;
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = Module::Instance().FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  const simtoken::PinState &pin = which == 1 ? reader->token->soPin : reader->token->userPin;
  // Only these two fields are written; the rest of the caller's structure stays as it was.
  info->ulMinPinLen = pin.minLength;
  info->ulMaxPinLen = pin.maxLength;
  return CKR_OK;
}

// The token may have been changed by another process: read it afresh.
CK_RV RefreshTokenFlag(CK_SLOT_ID slotId)
{
  Module &module = Module::Instance();
  // Has to come before the lookup, which would otherwise answer from the state already held. The
  // reader found is not used: the result code is the whole answer.
  module.InvalidateState();
  const simtoken::Reader *reader = nullptr;
  return module.FindUsableToken(slotId, &reader);
}

CK_RV InitToken(CK_ULONG reserved, CK_SLOT_ID slotId, const TokenInitParams *params)
{
  if (reserved != 0 || !params) return CKR_ARGUMENTS_BAD;
  Module &module = Module::Instance();
  const simtoken::Reader *reader = nullptr;
  CK_RV rv = module.FindUsableToken(slotId, &reader);
  if (rv != CKR_OK) return rv;
  // A session of either kind blocks the initialization, since the count is not limited to
  // read/write sessions.
  if (module.SessionCount(*reader, false) > 0) return CKR_SESSION_EXISTS;
  simtoken::InitParameters init;
  // Parsed before ChangeSlotToken is entered, so malformed parameters never reach the token.
  rv = ReadInitParams(*params, &init);
  if (rv != CKR_OK) return rv;
  // The lambda works on the token it is handed; the reader found above is const and served only
  // for the checks.
  return module.ChangeSlotToken(slotId, [&](simtoken::DeviceState &, simtoken::Token &token, bool &) {
    return simtoken::InitializeToken(token, init);
  });
}

}  // namespace veldsim
