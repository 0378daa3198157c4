// Collects what a token initialisation needs: the User PIN and the SO PIN, each as the
// settings' PIN policy asks (the configured default shown read-only, typed twice, or drawn
// at random), and whether the card's clear function stays enabled afterwards. It checks
// every PIN before it closes, refuses to offer OK when the settings cannot give a usable
// PIN, and never calls the module.
#pragma once

#include <functional>

#include "app/dialogs/pin_check_texts.h"
#include "app/dialogs/token_dialog.h"
#include "settings/settings_records.h"

class wxCheckBox;
class wxNotebook;
class wxPanel;
class wxStaticBitmap;

class InitializeTokenDlg : public TokenDialog {
 public:
  static constexpr wxWindowID kInitializeId = 0x2222;
  static constexpr const char *kInitializeName = "GORMIK_INITIALIZE_TOKEN_DLG";
  static constexpr wxWindowID kReinitializeId = 0x2211;
  static constexpr const char *kReinitializeName = "GORMIK_REINITIALIZE_TOKEN_DLG";

  // The re-initialisation variant needs both kReinitializeId and kReinitializeName; the
  // token label shows only in its title.
  InitializeTokenDlg(wxWindow *parent, wxWindowID id, const wxString &name,
                     const wxString &slotDescription, const wxString &tokenLabel,
                     const PinSettings &userSettings, const PinSettings &soSettings);
  ~InitializeTokenDlg() override;

  // Meaningful after the modal run ended with wxID_OK; empty before. Given by reference:
  // a returned copy would be freed unwiped by a caller that only looks at it.
  const wxString &GetUserPin() const { return m_strUserPin; }
  const wxString &GetSoPin() const { return m_strSoPin; }
  bool IsClearCardEnabled() const { return m_bClearCard; }

  // The status text of a refused manual entry; empty for other roles or results.
  wxString GetErrorText(std::int32_t role, PinCheckResult result) const;

  // Asks whether the clear function may really be switched off; wxYES lets it go. The
  // default is the toolkit's message box without a parent; tests answer in its place.
  using ConfirmationAsker = std::function<int(const wxString &text, const wxString &caption)>;
  void SetConfirmationAsker(ConfirmationAsker asker) { m_askConfirmation = std::move(asker); }

 private:
  // One PIN's notebook and the controls of its pages; those of removed pages are null.
  struct PinPages {
    std::int32_t role = 0;
    PinSettings settings;
    wxNotebook *notebook = nullptr;
    wxPanel *defaultPage = nullptr;
    wxTextCtrl *defaultChar = nullptr;
    wxTextCtrl *defaultPassword = nullptr;
    wxCheckBox *showCharacters = nullptr;
    wxPanel *manualPage = nullptr;
    wxTextCtrl *manual = nullptr;
    wxTextCtrl *manualCopy = nullptr;
    wxStaticBitmap *checker = nullptr;
    wxPanel *randomPage = nullptr;
    wxTextCtrl *random = nullptr;
    wxButton *randomize = nullptr;
    wxStaticText *randomNote = nullptr;
  };

  bool IsReinitializeVariant(wxWindowID id, const wxString &name) const;
  void CreateControls(const wxString &slotDescription);
  void CreatePinNotebook(wxWindow *parent, wxSizer *sizer, PinPages &pages);
  void InitPinPages(PinPages &pages);
  void KeepPinPage(PinPages &pages);
  void CheckSettings();
  void Refuse(const wxString &text);

  // Draws a PIN other than the other role's random one; false when the settings give none.
  bool Randomize(PinPages &pages, const PinPages &other, bool shuffleTwice);
  void ShowCharacters(PinPages &pages);
  void ManualPinEdited(PinPages &pages, bool copyField);
  // The text of the role's PIN field that OK takes (the password field of the default page).
  static wxString ReadPin(const PinPages &pages);
  // The PIN of the role as the page gives it; false, with the status set, when refused.
  bool TakePin(PinPages &pages, wxString &result);

  void OnEnableClearCard(wxCommandEvent &event);
  void OnShowUserPinCharacters(wxCommandEvent &event);
  void OnTxtManualUserPinText(wxCommandEvent &event);
  void OnTxtManualUserPinCopyText(wxCommandEvent &event);
  void OnRandomizeUserPin(wxCommandEvent &event);
  void OnShowSoPinCharacters(wxCommandEvent &event);
  void OnTxtManualSoPinText(wxCommandEvent &event);
  void OnTxtManualSoPinCopyText(wxCommandEvent &event);
  void OnRandomizeSoPin(wxCommandEvent &event);
  void OnOkClick(wxCommandEvent &event);
  void Accept();
  void OnInitDialog(wxInitDialogEvent &event);

  wxString m_strSoPin;
  wxString m_strUserPin;
  bool m_bClearCard = true;
  PinPages m_user;
  PinPages m_so;
  bool m_bReinitialize = false;
  // The first fault of the settings; while set, OK stays disabled.
  wxString m_strSettingsFault;

  wxPanel *m_pnlHeader = nullptr;
  wxCheckBox *m_chkEnableClearCard = nullptr;
  ConfirmationAsker m_askConfirmation;
};
