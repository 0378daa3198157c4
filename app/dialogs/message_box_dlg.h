// The program's own message box: one message with Yes and No, or with OK alone. The result
// tells the answer: wxID_OK for Yes or OK, wxID_NO for No or the close box, wxID_IGNORE when
// the slot-list rebuild ended it or it was destroyed while modal. The parent is disabled
// while the box exists. Created with new, shown once, then Destroy()ed by its caller.
#pragma once

#include <wx/dialog.h>

class wxButton;
class wxStaticText;

class MessageBoxDlg : public wxDialog {
 public:
  static const wxWindowID ID_LBL_CAPTION;
  static const wxWindowID ID_BTN_LEFT;
  static const wxWindowID ID_BTN_RIGHT;

  // Every box carries this id (0xFFFF1111 as a signed id) and name.
  static constexpr wxWindowID kWindowId = static_cast<wxWindowID>(0xFFFF1111u);
  static constexpr const char *kWindowName = "GORMIK_MESSAGE_BOX_DLG";

  // The heading is not shown: the caption is always "TAVLEN". The parent is required;
  // std::invalid_argument without one.
  MessageBoxDlg(wxWindow *parent, wxString heading, wxString message, bool yesNo);
  ~MessageBoxDlg() override;
  MessageBoxDlg(const MessageBoxDlg &) = delete;
  MessageBoxDlg &operator=(const MessageBoxDlg &) = delete;

 private:
  static wxWindow *DisableParent(wxWindow *parent);
  void CreateControls();
  void FitToMessage(const wxString &message);

  void OnYes(wxCommandEvent &event);
  void OnNo(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);
  void OnInit(wxInitDialogEvent &event);
  void EndWith(int result);
  void EnableParent();

  wxWindow *m_pParent = nullptr;
  wxButton *m_btnLeft = nullptr;
  wxButton *m_btnRight = nullptr;
  wxStaticText *m_lblCaption = nullptr;
};
