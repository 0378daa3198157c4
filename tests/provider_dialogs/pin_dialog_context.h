// A PIN dialog context for tests: answers the vendor login from a list, and records the
// PINs it was given, the PINs offered to the cache and the trace.
#pragma once

#include "pin_dialog.h"

#include <deque>
#include <string>
#include <vector>

class RecordingContext : public velstor::PinDialogContext {
 public:
  explicit RecordingContext(std::deque<CK_RV> answers = {}) : answers_(std::move(answers)) {}

  CK_RV VendorLogin(const BYTE *pin, CK_ULONG length) override
  {
    logins.emplace_back(reinterpret_cast<const char *>(pin), length);
    if (answers_.empty()) return CKR_OK;
    const CK_RV rv = answers_.front();
    answers_.pop_front();
    return rv;
  }
  void StorePinToCache(const BYTE *pin, DWORD length) override
  {
    cached.emplace_back(reinterpret_cast<const char *>(pin), length);
  }
  void Trace(const char *line) override { trace.emplace_back(line); }
  LONG MapModuleStatus(CK_RV rv) override { return static_cast<LONG>(0x70000000 | rv); }

  std::vector<std::string> logins;
  std::vector<std::string> cached;
  std::vector<std::string> trace;

 private:
  std::deque<CK_RV> answers_;
};
