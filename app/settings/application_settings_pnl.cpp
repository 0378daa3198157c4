/*
 * Lays out the check boxes of a settings page and moves their values between the settings store
 * and a record. The constructor gives the boxes start values, LoadSettings replaces them with the
 * stored ones, and GetSettings copies the current state into the caller's record. The certificate
 * removal box depends on the installation box: LoadSettings and OnInstallCertificate both decide
 * whether it can be used. The automatic logout values take another route and travel in two
 * members, not in controls.
 */
#include "app/settings/application_settings_pnl.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "app/settings/page_parts.h"
#include "settings/gormik_settings.h"

// The numbers are handed out by wxNewId at program start, so they can differ between builds and
// must not be stored. The window names given to the controls below are the fixed way to find them.
const long ApplicationSettingsPnl::ID_PANEL1 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX8 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX1 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX2 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX3 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX7 = wxNewId();
const long ApplicationSettingsPnl::ID_SPINCTRL1 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX6 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX4 = wxNewId();
const long ApplicationSettingsPnl::ID_CHECKBOX5 = wxNewId();

namespace {

// The box is a child of `parent`, which destroys it; the sizer only places it. SetValue raises no
// check box event, so the start value triggers no handler.
wxCheckBox *AddCheckBox(wxWindow *parent, wxSizer &box, long id, const char *name,
                        const wxString &label, bool checked) {
  auto *check = new wxCheckBox(parent, id, label, wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, name);
  check->SetValue(checked);
  box.Add(check, 0, wxALL | wxEXPAND, 5);
  return check;
}

}  // namespace

ApplicationSettingsPnl::ApplicationSettingsPnl(wxWindow *parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "id") {
  auto *top = new wxBoxSizer(wxVERTICAL);
  top->Add(settings_pages::CreateBand(this, ID_PANEL1, wxID_ANY, "staticText",
                                      _("Set up all the basic utility operations")),
           0, wxALL | wxEXPAND, 5);

  auto *general = new wxStaticBoxSizer(wxVERTICAL, this, _("General"));
  m_chkLaunchAtStartup = AddCheckBox(this, *general, ID_CHECKBOX8, "ID_CHECKBOX8",
                                     _("Automatically launch this utility on system start-up"), false);
  m_chkMinimizeToTray = AddCheckBox(this, *general, ID_CHECKBOX1, "ID_CHECKBOX1",
                                    _("Minimize this utility to system tray"), false);
  m_chkAskOnExit = AddCheckBox(this, *general, ID_CHECKBOX2, "ID_CHECKBOX2",
                               _("Always notify upon closing this utility"), true);
  top->Add(general, 0, wxALL | wxEXPAND, 5);

  auto *login = new wxStaticBoxSizer(wxVERTICAL, this, _("Login and Logout"));
  m_chkAskToChangeDefaultPin =
      AddCheckBox(this, *login, ID_CHECKBOX3, "ID_CHECKBOX3",
                  _("Always ask to change default User PIN upon login (Recommended)"), true);
  auto *logoutRow = new wxBoxSizer(wxHORIZONTAL);
  auto *autoLogout = new wxCheckBox(this, ID_CHECKBOX7, _("Automatically logout token after"),
                                    wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                    "ID_CHECKBOX7");
  auto *logoutTime = new wxSpinCtrl(this, ID_SPINCTRL1, "10", wxDefaultPosition, wxSize(50, -1),
                                    0, 1, 10, 10, "ID_SPINCTRL1");
  auto *minutes = new wxStaticText(this, wxID_ANY, _("minutes"));
  logoutRow->Add(autoLogout, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  logoutRow->Add(logoutTime, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  logoutRow->Add(minutes, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  login->Add(logoutRow, 0, wxEXPAND);
  // The row is built and then hidden, and a sizer gives hidden windows no space, so the group
  // looks as if it ended at the box above. The casts give the braced list one element type,
  // without which the loop does not compile.
  for (wxWindow *hidden : {static_cast<wxWindow *>(autoLogout), static_cast<wxWindow *>(logoutTime),
                           static_cast<wxWindow *>(minutes)}) {
    hidden->Hide();
  }
  top->Add(login, 0, wxALL | wxEXPAND, 5);

  auto *certificate = new wxStaticBoxSizer(wxVERTICAL, this, _("Certificate"));
  m_chkInstallCertificate = AddCheckBox(
      this, *certificate, ID_CHECKBOX6, "ID_CHECKBOX6",
      _("Install certificates to certificate store upon inserting the card/token"), false);
  m_chkRemoveCertificate = AddCheckBox(
      this, *certificate, ID_CHECKBOX4, "ID_CHECKBOX4",
      _("Remove certificates from certificate store upon unplugging the card/token"), false);
  top->Add(certificate, 0, wxALL | wxEXPAND, 5);

  auto *pinCache = new wxStaticBoxSizer(wxVERTICAL, this, _("PIN Cache"));
  m_chkEnablePinCache = AddCheckBox(this, *pinCache, ID_CHECKBOX5, "ID_CHECKBOX5",
                                    _("Enable PIN caching for CSP"), false);
  top->Add(pinCache, 0, wxALL | wxEXPAND, 5);

  // An empty spacer as wide as the minimum page width, 400, keeps the page from shrinking to its
  // longest label. It has to be in the sizer before Fit and SetSizeHints measure it.
  top->Add(settings_pages::kPageMinWidth, 3, 0);
  SetSizer(top);
  top->Fit(this);
  top->SetSizeHints(this);

  // The other boxes need no handler, because GetSettings reads them when it is called.
  m_chkInstallCertificate->Bind(wxEVT_CHECKBOX, &ApplicationSettingsPnl::OnInstallCertificate, this);
}

void ApplicationSettingsPnl::LoadSettings(const GORMIKSettings &store) {
  m_chkLaunchAtStartup->SetValue(store.GetLaunchAtStartup());
  m_chkMinimizeToTray->SetValue(store.GetMinimizeToTray());
  m_chkAskOnExit->SetValue(store.GetAskOnExit());
  m_chkAskToChangeDefaultPin->SetValue(store.GetAskToChangeDefaultPin());
  // Kept outside the spin control, whose range is 1 to 10: a stored time of 30 comes back from
  // GetSettings as 30.
  m_bAutoLogout = store.GetAutoLogout();
  m_intAutoLogoutTime = store.GetAutoLogoutTime();
  m_chkInstallCertificate->SetValue(store.GetInstallCertificate());
  m_chkRemoveCertificate->SetValue(store.GetRemoveCertificate());
  // SetValue does not call OnInstallCertificate, so the dependency is applied here by hand, after
  // the installation box has its stored value.
  m_chkRemoveCertificate->Enable(m_chkInstallCertificate->GetValue());
  m_chkEnablePinCache->SetValue(store.GetEnablePinCache());
}

void ApplicationSettingsPnl::GetSettings(ApplicationSettings &settings) const {
  settings.launchAtStartup = m_chkLaunchAtStartup->GetValue();
  settings.minimizeToTray = m_chkMinimizeToTray->GetValue();
  settings.askOnExit = m_chkAskOnExit->GetValue();
  settings.askToChangeDefaultPin = m_chkAskToChangeDefaultPin->GetValue();
  settings.autoLogout = m_bAutoLogout;
  settings.autoLogoutTime = m_intAutoLogoutTime;
  settings.installCertificate = m_chkInstallCertificate->GetValue();
  // A disabled box still reports its value, so this needs no look at the installation box.
  settings.removeCertificate = m_chkRemoveCertificate->GetValue();
  settings.enablePinCache = m_chkEnablePinCache->GetValue();
}

// Unticking installation also unticks removal, so the user cannot leave the page with removal
// chosen alone. Ticking installation again only enables the removal box; its earlier tick does not
// come back.
void ApplicationSettingsPnl::OnInstallCertificate(wxCommandEvent &) {
  const bool install = m_chkInstallCertificate->GetValue();
  m_chkRemoveCertificate->Enable(install);
  if (!install) m_chkRemoveCertificate->SetValue(false);
}
