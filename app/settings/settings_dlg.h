// The Settings dialog: the General, Initialization and Logging Preference pages, picked
// with a column of toggle buttons. Save writes the General and Logging Preference settings
// into the store in one write of the configuration file and ends with wxID_OK; Cancel and
// the close box end with wxID_CANCEL and write nothing. The dialog carries none of the
// fixed ids and names by which a change of slots ends dialogs, so it stays open then.
#pragma once

#include <wx/colour.h>
#include <wx/dialog.h>

#include "settings/settings_records.h"

class ApplicationSettingsPnl;
class GORMIKSettings;
class LoggingPreferencePnl;
class PinSettingsPnl;
class TokenSettingsPnl;
class wxBitmapToggleButton;
class wxBookCtrlEvent;
class wxButton;
class wxNotebook;
class wxPanel;
class wxStaticText;
class wxToggleButton;

namespace settings {
class SettingsBatch;
}

class SettingsDlg : public wxDialog {
 public:
  static const long ID_BTN_GENERAL;
  static const long ID_BTN_INITIALIZATION;
  static const long ID_BTN_LOGGING_PREF;
  static const long ID_LBL_HEADER;
  static const long ID_PNL_HEADER;
  static const long ID_PNL_APP_SETTINGS;
  static const long ID_NB_SETTINGS;
  static const long ID_PNL_TOKEN_SETTINGS;
  static const long ID_PNL_USER_PIN;
  static const long ID_PNL_SO_PIN;
  static const long ID_NOTEBOOK1;
  static const long ID_PNL_CSP;
  static const long ID_PNL_PKCS;
  static const long ID_PNL_KSP;
  static const long ID_NOTEBOOK2;
  static const long ID_BTN_DEFAULT;
  static const long ID_BTN_LEFT;
  static const long ID_BTN_RIGHT;

  enum Page { PageGeneral = 0, PageInitialization = 1, PageLogging = 2 };

  // The machine facts decide which log values exist: the 64-bit rows on 64-bit Windows,
  // the KSP page on Windows 6.0 SP1 or later. The store is borrowed.
  SettingsDlg(wxWindow *parent, GORMIKSettings &settings, bool is64BitOS, bool isWinVersion6);
  ~SettingsDlg() override;

  int ShownPage() const { return m_intShownPage; }

 private:
  void CreateControls();
  wxToggleButton *CreatePageButton(long id, const char *name, const wxString &label);
  void LoadPages();
  void SetPageButton(wxToggleButton &button, bool pressed, const char *pressedIcon,
                     const char *releasedIcon);
  void SetGeneralButton(bool pressed);
  void SetInitializationButton(bool pressed);
  void SetLoggingButton(bool pressed);
  void SetHeader(const wxString &text);
  void ShowPage(int page);
  void SwitchToPage(int page);
  bool IsCurrentPageValid() const;

  void SaveApplicationSettings(const ApplicationSettings &record, settings::SettingsBatch &batch) const;
  void SaveCspLogging(const LoggingPreference &record, settings::SettingsBatch &batch) const;
  void SavePkcsLogging(const LoggingPreference &record, settings::SettingsBatch &batch) const;
  void SaveKspLogging(const LoggingPreference &record, settings::SettingsBatch &batch) const;
  void OnSave();
  void OnCancel();

  void OnGeneralButton(wxCommandEvent &event);
  void OnInitializationButton(wxCommandEvent &event);
  void OnLoggingButton(wxCommandEvent &event);
  void OnInitNotebookPageChanging(wxBookCtrlEvent &event);
  void OnBtnLeftClick(wxCommandEvent &event);
  void OnBtnRightClick(wxCommandEvent &event);
  void OnInitDialog(wxInitDialogEvent &event);
  void OnClose(wxCloseEvent &event);

  GORMIKSettings &m_settings;
  const bool m_b64BitOS;
  const bool m_bWinVersion6;
  int m_intWrapWidth = -1;
  int m_intShownPage = -1;
  wxColour m_releasedColour;
  wxColour m_pressedColour{192, 192, 192};

  wxToggleButton *m_btnGeneral = nullptr;
  wxToggleButton *m_btnInitialization = nullptr;
  wxToggleButton *m_btnLogging = nullptr;
  wxPanel *m_pnlHeader = nullptr;
  wxStaticText *m_lblHeader = nullptr;
  wxNotebook *m_nbSettings = nullptr;
  wxNotebook *m_nbInitialization = nullptr;
  wxNotebook *m_nbLogging = nullptr;
  ApplicationSettingsPnl *m_pnlAppSettings = nullptr;
  TokenSettingsPnl *m_pnlTokenSettings = nullptr;
  PinSettingsPnl *m_pnlUserPin = nullptr;
  PinSettingsPnl *m_pnlSoPin = nullptr;
  LoggingPreferencePnl *m_pnlCsp = nullptr;
  LoggingPreferencePnl *m_pnlPkcs = nullptr;
  LoggingPreferencePnl *m_pnlKsp = nullptr;
  wxButton *m_btnDefault = nullptr;
  wxButton *m_btnLeft = nullptr;
  wxButton *m_btnRight = nullptr;
};
