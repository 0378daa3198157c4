// The trace frame of one wrapper method: "VELDACryptoki::<method>() - ENTER" when made,
// "... - EXIT" when it goes, and "... - <function> Error = " with the code in decimal
// for a failed call in between.
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>

class CryptokiTrace {
public:
  explicit CryptokiTrace(const char *method, const char *enterLine = "ENTER");
  ~CryptokiTrace();
  CryptokiTrace(const CryptokiTrace &) = delete;
  CryptokiTrace &operator=(const CryptokiTrace &) = delete;

  // The method's head followed by suffix, as one line.
  void Line(const char *suffix) const;
  void LineWithValue(const char *suffix, CK_ULONG value) const;
  // Traces the error line when rv is not CKR_OK; returns rv.
  CK_RV Check(const char *function, CK_RV rv) const;

private:
  std::string m_head;  // "VELDACryptoki::<method>() - "
};
