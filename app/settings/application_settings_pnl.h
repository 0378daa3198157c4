// The General page: the nine general settings as check boxes, loaded from the store and
// handed back as an ApplicationSettings record. It writes nothing itself.
#pragma once

#include <wx/panel.h>

#include "settings/settings_records.h"

class GORMIKSettings;
class wxCheckBox;

class ApplicationSettingsPnl : public wxPanel {
 public:
  static const long ID_PANEL1;
  static const long ID_CHECKBOX8;
  static const long ID_CHECKBOX1;
  static const long ID_CHECKBOX2;
  static const long ID_CHECKBOX3;
  static const long ID_CHECKBOX7;
  static const long ID_SPINCTRL1;
  static const long ID_CHECKBOX6;
  static const long ID_CHECKBOX4;
  static const long ID_CHECKBOX5;

  ApplicationSettingsPnl(wxWindow *parent, wxWindowID id);

  void LoadSettings(const GORMIKSettings &store);
  // Fills every field but the language, which is left as it was.
  void GetSettings(ApplicationSettings &settings) const;

 private:
  void OnInstallCertificate(wxCommandEvent &event);

  wxCheckBox *m_chkLaunchAtStartup = nullptr;
  wxCheckBox *m_chkMinimizeToTray = nullptr;
  wxCheckBox *m_chkAskOnExit = nullptr;
  wxCheckBox *m_chkAskToChangeDefaultPin = nullptr;
  wxCheckBox *m_chkInstallCertificate = nullptr;
  wxCheckBox *m_chkRemoveCertificate = nullptr;
  wxCheckBox *m_chkEnablePinCache = nullptr;
  // Automatic logout is not offered: its values pass through as the file held them, never
  // limited by a control that nobody sees.
  bool m_bAutoLogout = false;
  int m_intAutoLogoutTime = 1;
};
