// The About box: the program's name and version and the maker's notice over a
// full-size picture. It has no buttons; its close box ends it with wxID_OK.
#pragma once

#include <wx/dialog.h>

class wxSizer;
class myTransparentStaticText;

class AboutDlg : public wxDialog {
 public:
  static const wxWindowID ID_LBL_APP_NAME;
  static const wxWindowID ID_LBL_APP_VER;

  // The id and the title are not used: the box has no fixed id, so polling leaves it open.
  AboutDlg(wxWindow *parent, wxWindowID id = wxID_ANY, const wxString &title = wxEmptyString);
  ~AboutDlg() override;

 private:
  wxSizer *CreateNameColumn();
  wxSizer *CreateNotice();
  void SetLabelFonts();

  void OnClose(wxCloseEvent &event);
  void OnPaint(wxPaintEvent &event);

  myTransparentStaticText *m_lblAppName = nullptr;
  myTransparentStaticText *m_lblAppVer = nullptr;

  wxDECLARE_EVENT_TABLE();
};
