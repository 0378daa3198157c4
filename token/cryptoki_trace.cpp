/*
 * Writes the trace lines of one wrapper method to theTestLog, the closing one from the destructor
 * so that every return path gets it.
 */
#include "token/cryptoki_trace.h"

#include "token/test_log.h"

#include <cstdint>

CryptokiTrace::CryptokiTrace(const char *method, const char *enterLine)
    : m_head(std::string("VELDACryptoki::") + method + "() - ")
{
  Line(enterLine);
}

CryptokiTrace::~CryptokiTrace()
{
  Line("EXIT");
}

void CryptokiTrace::Line(const char *suffix) const
{
  theTestLog.Log((m_head + suffix).c_str(), true);
}

void CryptokiTrace::LineWithValue(const char *suffix, CK_ULONG value) const
{
  // CK_ULONG may have 64 bits; the log gets the low 32.
  theTestLog.LogValue((m_head + suffix).c_str(), static_cast<std::uint32_t>(value), false,
                      true);
}

CK_RV CryptokiTrace::Check(const char *function, CK_RV rv) const
{
  if (rv != CKR_OK) {
    LineWithValue((std::string(function) + " Error = ").c_str(), rv);
  }
  return rv;
}
