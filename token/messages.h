// The user texts for what the module, the token and the toolkit's threads report. Every
// sentence is an English message id, translated when the function is called. A non-empty
// prefix (the caller's context sentence) comes first, joined by one blank.
#pragma once

#include <p11-kit/pkcs11.h>
#include <wx/string.h>
#include <wx/thread.h>

#include <cstdint>

wxString GetCryptokiErrorMessage(CK_RV rv, wxString prefix);
// value: tries left (1 to 14) or CKR_PIN_INCORRECT, CKR_PIN_LEN_RANGE, CKR_PIN_LOCKED.
wxString GetPinErrorMessage(CK_RV value, bool isSO, wxString prefix);
wxString GetCertificateErrorMessage(CK_RV rv, wxString prefix);
wxString GetSecretKeyErrorMessage(CK_RV rv, wxString prefix);
wxString GetThreadErrorMessage(wxThreadError error, wxString prefix);
// first, one blank, second (the blank also when either is empty).
wxString JoinMessages(wxString first, wxString second);
// message + " (" + context + " " + "Error" + ": 0x%08X" + ")"; no context, no blank.
wxString AppendErrorCode(wxString message, std::uint32_t code, wxString context);
