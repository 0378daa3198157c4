// The text with which a manager's action ends early; caught by the action's own handler.
#pragma once

#include <wx/string.h>

class ManagerFailure {
 public:
  explicit ManagerFailure(wxString text) : m_text(std::move(text)) {}
  const wxString &Text() const { return m_text; }

 private:
  wxString m_text;
};

// An action that stops without a text: the polling is ending the manager.
struct ManagerActionAbandoned {};
