// The settings of one of the maker's logs (CSP, PKCS #11 or KSP): on or off for 32-bit and
// for 64-bit applications, and the file of each. Loaded from the store by Setup, handed back
// as a LoggingPreference record; it writes nothing and checks nothing.
#pragma once

#include <functional>

#include <wx/panel.h>

#include "settings/settings_records.h"

class GORMIKSettings;
class wxButton;
class wxCheckBox;
class wxSizer;
class wxStaticText;
class wxStaticBoxSizer;
class wxTextCtrl;

class LoggingPreferencePnl : public wxPanel {
 public:
  static const long ID_PANEL1;
  static const long ID_STATICTEXT1;
  static const long ID_CHECKBOX1;
  static const long ID_TEXTCTRL2;
  static const long ID_BUTTON1;
  static const long ID_CHECKBOX2;
  static const long ID_TEXTCTRL1;
  static const long ID_BUTTON2;

  LoggingPreferencePnl(wxWindow *parent, wxWindowID id);

  // Loads the page for one log kind; without 64-bit Windows the 64-bit row is hidden (its
  // values stay loaded).
  void Setup(const GORMIKSettings &store, int kind, bool is64BitWindows, int wrapWidth);
  // The four values as the controls hold them, the hidden 64-bit row included.
  void GetSettings(LoggingPreference &settings) const;
  // The folder above the program folder, then the kind's log file; empty for an unknown kind.
  wxString GetDefaultLogPath(bool is64) const;

  // The save-file dialog of Browse; tests put a chooser in its place. Returns the chosen
  // path, or nothing when the user cancelled.
  struct BrowseRequest {
    wxString title;
    wxString folder;
    wxString fileName;
    wxString filter;
  };
  using FileChooser = std::function<bool(wxWindow &parent, const BrowseRequest &, wxString &)>;
  void SetFileChooser(FileChooser chooser) { m_chooser = std::move(chooser); }

 private:
  void OnEnable86(wxCommandEvent &event);
  void OnEnable64(wxCommandEvent &event);
  void OnBrowse86(wxCommandEvent &event);
  void OnBrowse64(wxCommandEvent &event);
  void EnableRow(wxCheckBox &check, wxTextCtrl &path, wxButton &browse, bool is64);
  void BrowseLogFile(wxTextCtrl &path, bool is64);

  int m_kind = -1;
  wxStaticText *m_lblHeader = nullptr;
  wxStaticText *m_lblEnable = nullptr;
  wxCheckBox *m_chk86 = nullptr;
  wxTextCtrl *m_txt86 = nullptr;
  wxButton *m_btn86 = nullptr;
  wxCheckBox *m_chk64 = nullptr;
  wxTextCtrl *m_txt64 = nullptr;
  wxButton *m_btn64 = nullptr;
  wxSizer *m_group64 = nullptr;
  wxStaticText *m_lblNote = nullptr;
  wxStaticBoxSizer *m_noteBox = nullptr;
  FileChooser m_chooser;
};
