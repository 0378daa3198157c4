/*
 * Runs the settings dialog: toggle buttons choose which notebook is on screen, and a save gathers
 * the general and logging pages into one batch for the settings store. Construction builds the
 * controls, binds the handlers, measures the general page and only then loads the pages, because
 * loading needs the measured width. Page changes go through SwitchToPage, which keeps the header,
 * the visible notebook, the buttons and m_intShownPage in step. m_b64BitOS and m_bWinVersion6
 * steer both loading and saving, so the two sides have to change together.
 */
#include "app/settings/settings_dlg.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "app/settings/application_settings_pnl.h"
#include "app/settings/logging_preference_pnl.h"
#include "app/settings/pin_settings_pnl.h"
#include "app/settings/token_settings_pnl.h"
#include "resources/resources.h"
#include "settings/gormik_settings.h"
#include "settings/settings_batch.h"

const long SettingsDlg::ID_BTN_GENERAL = wxNewId();
const long SettingsDlg::ID_BTN_INITIALIZATION = wxNewId();
const long SettingsDlg::ID_BTN_LOGGING_PREF = wxNewId();
const long SettingsDlg::ID_LBL_HEADER = wxNewId();
const long SettingsDlg::ID_PNL_HEADER = wxNewId();
const long SettingsDlg::ID_PNL_APP_SETTINGS = wxNewId();
const long SettingsDlg::ID_NB_SETTINGS = wxNewId();
const long SettingsDlg::ID_PNL_TOKEN_SETTINGS = wxNewId();
const long SettingsDlg::ID_PNL_USER_PIN = wxNewId();
const long SettingsDlg::ID_PNL_SO_PIN = wxNewId();
const long SettingsDlg::ID_NOTEBOOK1 = wxNewId();
const long SettingsDlg::ID_PNL_CSP = wxNewId();
const long SettingsDlg::ID_PNL_PKCS = wxNewId();
const long SettingsDlg::ID_PNL_KSP = wxNewId();
const long SettingsDlg::ID_NOTEBOOK2 = wxNewId();
const long SettingsDlg::ID_BTN_DEFAULT = wxNewId();
const long SettingsDlg::ID_BTN_LEFT = wxNewId();
const long SettingsDlg::ID_BTN_RIGHT = wxNewId();

namespace {

// Index of the KSP tab in m_nbLogging. It follows from the order of the AddPage calls in
// CreateControls (CSP 0, PKCS #11 1, KSP 2) and must change with that order.
constexpr int kKspTab = 2;

wxNotebook *CreateNotebook(wxWindow *parent, long id, const char *name) {
  return new wxNotebook(parent, id, wxDefaultPosition, wxDefaultSize, 0, name);
}

}  // namespace

using settings::SettingKey;

SettingsDlg::SettingsDlg(wxWindow *parent, GORMIKSettings &settings, bool is64BitOS,
                         bool isWinVersion6)
    : wxDialog(parent, wxID_ANY, _("Settings"), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE, "wxID_ANY"),
      m_settings(settings),
      m_b64BitOS(is64BitOS),
      m_bWinVersion6(isWinVersion6) {
  // Has to run first: the Bind calls below dereference the controls it creates. Binding afterwards
  // also keeps the notebook handler out of the adding of the tabs.
  CreateControls();

  m_btnGeneral->Bind(wxEVT_TOGGLEBUTTON, &SettingsDlg::OnGeneralButton, this);
  m_btnInitialization->Bind(wxEVT_TOGGLEBUTTON, &SettingsDlg::OnInitializationButton, this);
  m_btnLogging->Bind(wxEVT_TOGGLEBUTTON, &SettingsDlg::OnLoggingButton, this);
  m_nbInitialization->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &SettingsDlg::OnInitNotebookPageChanging, this);
  m_btnLeft->Bind(wxEVT_BUTTON, &SettingsDlg::OnBtnLeftClick, this);
  m_btnRight->Bind(wxEVT_BUTTON, &SettingsDlg::OnBtnRightClick, this);
  Bind(wxEVT_INIT_DIALOG, &SettingsDlg::OnInitDialog, this);
  Bind(wxEVT_CLOSE_WINDOW, &SettingsDlg::OnClose, this);

  SetTitle(wxString::Format("%s - %s", "TAVLEN", _("Settings")));
  // The native colour must be read before the first SetPageButton call, which paints released
  // buttons with m_releasedColour and would otherwise overwrite the colour being sampled.
  m_releasedColour = m_btnGeneral->GetBackgroundColour();
  // The button handlers ignore their argument, so an empty event is enough to bring header,
  // notebook and buttons to the general page.
  wxCommandEvent none;
  OnGeneralButton(none);
  // The page has its real width only after the sizers have run in CreateControls. A page 600
  // pixels wide gives a wrap width of 550, which LoadPages hands to the PIN and logging pages.
  m_intWrapWidth = m_pnlAppSettings->GetSize().GetWidth() - 50;
  LoadPages();
  // Loading can change what the pages need, so the fit and the minimum size set in CreateControls
  // are worked out again here.
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  CentreOnParent(wxBOTH);
}

SettingsDlg::~SettingsDlg() {
  // A dialog destroyed inside its modal loop ends that loop first, with a result that differs from
  // the wxID_OK of a save and the wxID_CANCEL of a cancel.
  if (IsModal()) EndModal(wxID_IGNORE);
}

wxToggleButton *SettingsDlg::CreatePageButton(long id, const char *name, const wxString &label) {
  auto *button = new wxToggleButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, name);
  return button;
}

// Builds the whole window tree. Panels are children of their notebooks and notebooks children of
// the dialog, so wxWidgets destroys them; the member pointers own nothing.
void SettingsDlg::CreateControls() {
  auto *top = new wxBoxSizer(wxVERTICAL);
  // An empty spacer that keeps the dialog at least 600 pixels wide, whatever the pages ask for.
  top->Add(600, 5, 0);
  auto *row = new wxBoxSizer(wxHORIZONTAL);

  auto *buttons = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  m_btnGeneral = CreatePageButton(ID_BTN_GENERAL, "ID_BTN_GENERAL", _("General"));
  m_btnInitialization = CreatePageButton(ID_BTN_INITIALIZATION, "ID_BTN_INITIALIZATION", _("Initialization"));
  m_btnLogging = CreatePageButton(ID_BTN_LOGGING_PREF, "ID_BTN_LOGGING_PREF", _("Logging\nPreference"));
  for (wxToggleButton *button : {m_btnGeneral, m_btnInitialization, m_btnLogging}) {
    buttons->Add(button, 0, wxALL | wxEXPAND, 5);
  }
  // Initialising tokens is not offered; its page is built and loaded all the same.
  m_btnInitialization->Hide();
  row->Add(buttons, 0, wxALL | wxEXPAND, 5);
  // A second spacer holds the row at a height of at least 482 pixels, so the dialog does not
  // depend on the height of the button column or of the page shown.
  row->Add(5, 482, 0);

  auto *pageColumn = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  m_pnlHeader = new wxPanel(this, ID_PNL_HEADER, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                            "ID_PNL_HEADER");
  m_pnlHeader->SetBackgroundColour(wxColour(192, 192, 192));
  m_lblHeader = new wxStaticText(m_pnlHeader, ID_LBL_HEADER, _("GENERAL"), wxDefaultPosition,
                                 wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "ID_LBL_HEADER");
  wxFont bold = m_lblHeader->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  m_lblHeader->SetFont(bold);
  auto *headerSizer = new wxBoxSizer(wxHORIZONTAL);
  headerSizer->Add(m_lblHeader, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_pnlHeader->SetSizer(headerSizer);
  pageColumn->Add(m_pnlHeader, 0, wxALL | wxEXPAND, 5);

  auto *pages = new wxBoxSizer(wxHORIZONTAL);
  m_nbSettings = CreateNotebook(this, ID_NB_SETTINGS, "ID_NB_SETTINGS");
  m_pnlAppSettings = new ApplicationSettingsPnl(m_nbSettings, ID_PNL_APP_SETTINGS);
  m_nbSettings->AddPage(m_pnlAppSettings, _("Application Settings"), false);

  m_nbInitialization = CreateNotebook(this, ID_NOTEBOOK1, "ID_NOTEBOOK1");
  m_pnlTokenSettings = new TokenSettingsPnl(m_nbInitialization);
  m_pnlUserPin = new PinSettingsPnl(m_nbInitialization);
  m_pnlSoPin = new PinSettingsPnl(m_nbInitialization);
  // The tab order here is the order of the case numbers in IsCurrentPageValid: 0 token, 1 User
  // PIN, 2 SO PIN.
  m_nbInitialization->AddPage(m_pnlTokenSettings, _("Token Settings"), false);
  m_nbInitialization->AddPage(m_pnlUserPin, _("User PIN"), false);
  m_nbInitialization->AddPage(m_pnlSoPin, _("SO PIN"), false);

  m_nbLogging = CreateNotebook(this, ID_NOTEBOOK2, "ID_NOTEBOOK2");
  m_pnlCsp = new LoggingPreferencePnl(m_nbLogging, ID_PNL_CSP);
  m_pnlPkcs = new LoggingPreferencePnl(m_nbLogging, ID_PNL_PKCS);
  m_pnlKsp = new LoggingPreferencePnl(m_nbLogging, ID_PNL_KSP);
  m_nbLogging->AddPage(m_pnlCsp, _("CSP"), false);
  m_nbLogging->AddPage(m_pnlPkcs, _("PKCS #11"), false);
  m_nbLogging->AddPage(m_pnlKsp, _("KSP"), false);
  // The notebooks share one horizontal sizer with equal proportion. A sizer gives hidden windows
  // no room, so the single visible notebook fills the page area; with two visible they would stand
  // side by side.
  for (wxNotebook *notebook : {m_nbSettings, m_nbInitialization, m_nbLogging}) {
    pages->Add(notebook, 1, wxALL | wxEXPAND, 5);
  }
  m_nbInitialization->Hide();
  m_nbLogging->Hide();
  pageColumn->Add(pages, 1, wxEXPAND);

  auto *buttonRow = new wxBoxSizer(wxHORIZONTAL);
  m_btnDefault = new wxButton(this, ID_BTN_DEFAULT, _("Default"), wxDefaultPosition, wxDefaultSize,
                              0, wxDefaultValidator, "ID_BTN_DEFAULT");
  m_btnDefault->Hide();
  buttonRow->Add(m_btnDefault, 0, wxALL, 5);
  buttonRow->AddStretchSpacer();
  m_btnLeft = new wxButton(this, ID_BTN_LEFT, _("Save"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "ID_BTN_LEFT");
  m_btnRight = new wxButton(this, ID_BTN_RIGHT, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "ID_BTN_RIGHT");
  buttonRow->Add(m_btnLeft, 0, wxALL, 5);
  buttonRow->Add(m_btnRight, 0, wxALL, 5);
  pageColumn->Add(buttonRow, 0, wxEXPAND);

  row->Add(pageColumn, 1, wxALL | wxEXPAND, 5);
  top->Add(row, 1, wxEXPAND);
  SetSizer(top);
  top->Fit(this);
  top->SetSizeHints(this);
  CentreOnParent();
}

// Needs m_intWrapWidth to be set. The PIN pages are two instances of one class, told apart only by
// the bool: false for the User PIN, true for the SO PIN.
void SettingsDlg::LoadPages() {
  m_pnlAppSettings->LoadSettings(m_settings);
  m_pnlTokenSettings->LoadSettings(m_settings);
  m_pnlUserPin->LoadSettings(m_settings, false, m_intWrapWidth);
  m_pnlSoPin->LoadSettings(m_settings, true, m_intWrapWidth);
  m_pnlPkcs->Setup(m_settings, LogKindPkcs11, m_b64BitOS, m_intWrapWidth);
  m_pnlCsp->Setup(m_settings, LogKindCsp, m_b64BitOS, m_intWrapWidth);
  if (m_bWinVersion6) {
    m_pnlKsp->Setup(m_settings, LogKindKsp, m_b64BitOS, m_intWrapWidth);
  } else {
    // RemovePage takes the tab out without deleting its panel. The panel stays a child of the
    // notebook, so m_pnlKsp remains valid for the GetSettings call in OnSave, and it has to be
    // hidden separately.
    m_nbLogging->RemovePage(kKspTab);
    m_pnlKsp->Hide();
  }
}

void SettingsDlg::SetPageButton(wxToggleButton &button, bool pressed, const char *pressedIcon,
                                const char *releasedIcon) {
  // SetValue sends no toggle event, so setting the state from SwitchToPage does not lead back into
  // the click handlers.
  button.SetValue(pressed);
  button.SetBackgroundColour(pressed ? m_pressedColour : m_releasedColour);
  button.SetBitmap(LoadBitmapResource(pressed ? pressedIcon : releasedIcon), wxBOTTOM);
  button.Refresh();
}

void SettingsDlg::SetGeneralButton(bool pressed) {
  SetPageButton(*m_btnGeneral, pressed, "IDR_BTN_GENERAL", "IDR_BTN_GENERAL_BW");
}

void SettingsDlg::SetInitializationButton(bool pressed) {
  SetPageButton(*m_btnInitialization, pressed, "IDR_BTN_INITIALIZATION", "IDR_BTN_INITIALIZATION_BW");
}

void SettingsDlg::SetLoggingButton(bool pressed) {
  SetPageButton(*m_btnLogging, pressed, "IDR_BTN_LOGGING", "IDR_BTN_LOGGING_BW");
}

void SettingsDlg::SetHeader(const wxString &text) {
  m_lblHeader->SetLabel(text);
  // The new text can change the size of the label; the layout spreads it over the header again so
  // that it stays centred.
  m_pnlHeader->Layout();
}

// Hides all notebooks before showing one, so the old page need not be known. A page number outside
// the three cases leaves the area empty and skips the layout.
void SettingsDlg::ShowPage(int page) {
  wxNotebook *shown = nullptr;
  switch (page) {
    case PageGeneral: shown = m_nbSettings; break;
    case PageInitialization: shown = m_nbInitialization; break;
    case PageLogging: shown = m_nbLogging; break;
    default: break;
  }
  for (wxNotebook *notebook : {m_nbSettings, m_nbInitialization, m_nbLogging}) notebook->Hide();
  if (shown == nullptr) return;
  shown->Show();
  // Laying out the top sizer lays out every sizer down to the page area.
  Layout();
}

void SettingsDlg::SwitchToPage(int page) {
  // The check judges the page still on screen, so m_intShownPage may change only after it. An
  // invalid page refuses the switch: header, notebook and m_intShownPage stay, and the lines below
  // merely reset the clicked button.
  if (page != m_intShownPage && IsCurrentPageValid()) {
    // The page number is the index into this array, so the page constants must run 0, 1, 2 in this
    // order. wxTRANSLATE only marks the texts for the catalogue; wxGetTranslation looks them up in
    // the current language at each switch.
    static const char *const kHeaders[] = {wxTRANSLATE("GENERAL"), wxTRANSLATE("INITIALIZATION"),
                                           wxTRANSLATE("LOGGING PREFERENCE")};
    SetHeader(wxGetTranslation(kHeaders[page]));
    ShowPage(page);
    m_intShownPage = page;
  }
  // A click toggles the button it hits; the buttons always show the page on screen.
  SetGeneralButton(m_intShownPage == PageGeneral);
  SetInitializationButton(m_intShownPage == PageInitialization);
  SetLoggingButton(m_intShownPage == PageLogging);
}

// Only the initialization pages can be invalid; the general and logging pages pass at once.
// Without a selected tab GetSelection gives wxNOT_FOUND (-1), which falls to the default and
// counts as invalid.
bool SettingsDlg::IsCurrentPageValid() const {
  if (m_intShownPage != PageInitialization) return true;
  switch (m_nbInitialization->GetSelection()) {
    case 0: return m_pnlTokenSettings->IsValid();
    case 1: return m_pnlUserPin->IsValid();
    case 2: return m_pnlSoPin->IsValid();
    default: return false;
  }
}

void SettingsDlg::OnGeneralButton(wxCommandEvent &) { SwitchToPage(PageGeneral); }
void SettingsDlg::OnInitializationButton(wxCommandEvent &) { SwitchToPage(PageInitialization); }

void SettingsDlg::OnLoggingButton(wxCommandEvent &) { SwitchToPage(PageLogging); }

void SettingsDlg::OnInitNotebookPageChanging(wxBookCtrlEvent &event) {
  // The veto keeps the user on the tab with the problem until its error is gone, the same rule
  // SwitchToPage applies between the notebooks.
  if (!IsCurrentPageValid()) event.Veto();
}

// Like the other Save helpers, it only collects values in the batch; the store is touched once, by
// WriteBatch in OnSave.
void SettingsDlg::SaveApplicationSettings(const ApplicationSettings &record,
                                          settings::SettingsBatch &batch) const {
  // The language belongs to the Language menu: not written here.
  batch.SetBool(SettingKey::LaunchAtStartup, record.launchAtStartup);
  batch.SetBool(SettingKey::MinimizeToTray, record.minimizeToTray);
  batch.SetBool(SettingKey::AskOnExit, record.askOnExit);
  batch.SetBool(SettingKey::AskToChangeDefaultPin, record.askToChangeDefaultPin);
  batch.SetBool(SettingKey::AutoLogout, record.autoLogout);
  // Written even when autoLogout is off, so the time in the control is kept along with the switch.
  batch.SetInt(SettingKey::AutoLogoutTime, record.autoLogoutTime);
  batch.SetBool(SettingKey::InstallCertificate, record.installCertificate);
  batch.SetBool(SettingKey::RemoveCertificate, record.removeCertificate);
  batch.SetBool(SettingKey::EnablePinCache, record.enablePinCache);
}

void SettingsDlg::SaveCspLogging(const LoggingPreference &record, settings::SettingsBatch &batch) const {
  batch.SetBool(SettingKey::EnableCsp86Log, record.enable86);
  batch.SetText(SettingKey::Csp86LogLocation, record.location86);
  // On a 32-bit system the batch gets no 64-bit keys, so this save asks for no change to them. The
  // PKCS #11 and KSP helpers follow the same rule.
  if (!m_b64BitOS) return;
  batch.SetBool(SettingKey::EnableCsp64Log, record.enable64);
  batch.SetText(SettingKey::Csp64LogLocation, record.location64);
}

void SettingsDlg::SavePkcsLogging(const LoggingPreference &record, settings::SettingsBatch &batch) const {
  batch.SetBool(SettingKey::EnablePkcs86Log, record.enable86);
  batch.SetText(SettingKey::Pkcs86LogLocation, record.location86);
  if (!m_b64BitOS) return;
  batch.SetBool(SettingKey::EnablePkcs64Log, record.enable64);
  batch.SetText(SettingKey::Pkcs64LogLocation, record.location64);
}

void SettingsDlg::SaveKspLogging(const LoggingPreference &record, settings::SettingsBatch &batch) const {
  // Before Windows 6.0 SP1 the KSP page was never loaded: nothing of it is written.
  if (!m_bWinVersion6) return;
  // With m_bWinVersion6 set, a 64-bit system writes four KSP values and a 32-bit system two;
  // without it the count is zero, whatever the word size.
  batch.SetBool(SettingKey::EnableKsp86Log, record.enable86);
  batch.SetText(SettingKey::Ksp86LogLocation, record.location86);
  if (!m_b64BitOS) return;
  batch.SetBool(SettingKey::EnableKsp64Log, record.enable64);
  batch.SetText(SettingKey::Ksp64LogLocation, record.location64);
}

// Collects everything before writing anything, so an early return leaves the store untouched.
void SettingsDlg::OnSave() {
  if (!IsCurrentPageValid()) return;
  settings::SettingsBatch batch;
  ApplicationSettings general;
  m_pnlAppSettings->GetSettings(general);
  SaveApplicationSettings(general, batch);
  // The token and PIN pages are never shown, so they hold only what they loaded, as far
  // as their controls let it through; writing them back would replace the stored PIN
  // policy with the pages' limits. They are left as the file holds them.
  LoggingPreference log;
  // One record serves the three logging pages in turn. Each Save call must come before the next
  // GetSettings, or a page's values would be filed under another page's keys.
  m_pnlCsp->GetSettings(log);
  SaveCspLogging(log, batch);
  m_pnlPkcs->GetSettings(log);
  SavePkcsLogging(log, batch);
  m_pnlKsp->GetSettings(log);
  SaveKspLogging(log, batch);

  // On failure the dialog stays open with the entries still in its controls, so the user can try
  // again or cancel.
  if (!m_settings.WriteBatch(batch)) {
    wxMessageBox(_("The settings could not be saved: the configuration file could not be "
                   "written. Nothing was changed."),
                 "TAVLEN", wxOK | wxICON_ERROR, this);
    return;
  }
  // EndModal may be called only while ShowModal is running, hence the test here and in OnCancel.
  // The caller learns from wxID_OK that the batch was written.
  if (IsModal()) EndModal(wxID_OK);
}

void SettingsDlg::OnCancel() {
  // Drops the edits simply by not reading the controls; no page change has written to the store
  // before this point.
  if (IsModal()) EndModal(wxID_CANCEL);
}

void SettingsDlg::OnBtnLeftClick(wxCommandEvent &) { OnSave(); }
void SettingsDlg::OnBtnRightClick(wxCommandEvent &) { OnCancel(); }

void SettingsDlg::OnInitDialog(wxInitDialogEvent &event) {
  // Centres again because the parent can have moved or been resized between construction and
  // display.
  CentreOnParent(wxBOTH);
  // Skip lets the default handling of wxDialog run too, which transfers data to the validators.
  event.Skip();
}

// The event is not skipped, so closing the window takes the same path as the Cancel button and a
// modal caller receives wxID_CANCEL.
void SettingsDlg::OnClose(wxCloseEvent &) { OnCancel(); }
