// What the token dialogs share: the caller's fixed window id and name (by which the
// slot-list rebuild finds and ends them), the red status line with OK and Cancel beside it,
// Cancel and the close box ending with wxID_NO, and wxID_IGNORE when destroyed while still
// modal. Fields that held a secret are emptied when the dialog goes.
#pragma once

#include <vector>

#include <wx/dialog.h>

class wxButton;
class wxSizer;
class wxStaticText;
class wxTextCtrl;

class TokenDialog : public wxDialog {
 public:
  ~TokenDialog() override;
  TokenDialog(const TokenDialog &) = delete;
  TokenDialog &operator=(const TokenDialog &) = delete;

  // Puts the text into the red status line; it stays there across shows.
  void SetStatus(wxString text);

 protected:
  // Created with any id and the name "wxID_ANY"; the caller's identity comes at the end.
  explicit TokenDialog(wxWindow *parent);

  // The status line, which takes the free width, then OK and Cancel.
  wxSizer *CreateStatusRow(wxWindowID statusId, const char *statusName, wxWindowID leftId,
                           const char *leftName, wxWindowID rightId, const char *rightName,
                           const wxString &initialStatus);
  // Cancel and the close event: end with wxID_NO, nothing else.
  void ConnectCancelAndClose();
  void TakeCallerIdentity(wxWindowID id, const wxString &name);
  // Emptied in the destructor, so the toolkit's copy of a typed secret goes early.
  void ForgetOnDestroy(wxTextCtrl *field);
  // Empties a field without reading its text and without a text event.
  static void EmptySecretField(wxTextCtrl *field);
  void MakeLeftButtonDefault();
  // Ends the modal loop; outside one only the return code is set.
  void Finish(int result);

  // The toolkit selects a field's whole text when it takes the focus, so the focus comes
  // first and the selection or caret is set after it.
  static void SelectAllAndFocus(wxTextCtrl *field);
  static void CaretToEndAndFocus(wxTextCtrl *field);
  // The focus without a selection; the caret goes to the end.
  static void FocusOnly(wxTextCtrl *field) { CaretToEndAndFocus(field); }

  wxStaticText *m_lblStatus = nullptr;
  wxButton *m_btnLeft = nullptr;
  wxButton *m_btnRight = nullptr;

 private:
  void OnCancelClick(wxCommandEvent &event);
  void OnCloseWindow(wxCloseEvent &event);

  std::vector<wxTextCtrl *> m_secretFields;
};
