// Rates a PIN from 0 (weakest) to 100 (strongest): length, symbols, digits and mixed case
// count for it; letters or digits only, equal neighbours, runs and repeated patterns
// count against it. It never rejects a PIN.
#pragma once

#include <wx/string.h>

class PasswordChecker {
 public:
  PasswordChecker(wxString pin, int minLength);
  virtual ~PasswordChecker() = default;

  int GetScore() const;

  unsigned CountSymbols(wxString pin) const;
  unsigned CountUppercase(wxString pin) const;
  unsigned CountLowercase(wxString pin) const;
  unsigned CountDigits(wxString pin) const;
  unsigned CountMiddleDigitsOrSymbols(wxString pin) const;
  unsigned CountSpaces(wxString pin) const;
  unsigned CountLetters(wxString pin) const;
  unsigned CountRepeatedLetters(wxString pin) const;
  unsigned CountRepeatedCharacters(wxString pin) const;
  unsigned CountConsecutiveDigits(wxString pin) const;
  unsigned CountConsecutiveUppercase(wxString pin) const;
  unsigned CountConsecutiveLowercase(wxString pin) const;
  unsigned CountRepeatedPatterns(wxString pin) const;

 private:
  int CalculateScore() const;

  wxString m_pin;
  int m_minLength;
};
