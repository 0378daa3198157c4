// The Language menu: which languages are offered, the check mark, and the change of
// language, which rebuilds the main window.
#include "app/frame/gormik_frame.h"

#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "app/frame/gormik_app.h"
#include "app/settings/settings_thread.h"
#include "settings/gormik_settings.h"

// Fits the Language menu to the languages on offer and carries a choice through to a new main
// window. Each menu handler passes its id to ChangeLanguage, which marks the item, stores the
// language code and asks about the restart; a yes stops polling and hands over to the application
// object. m_intLanguageId holds the language in effect: a click on that language changes nothing,
// and a refused restart puts the check mark back on it.
void GORMIKFrame::PrepareLanguageMenu() {
  const GORMIKApp *app = TheGORMIKApp();
  if (m_pSettings && m_pSettings->IsConfigReady()) {
    const bool available[] = {app && app->HasPtBR(), app && app->HasBG(), app && app->HasES()};
    const long ids[] = {ID_MNU_PORTUGUESE, ID_MNU_BULGARIAN, ID_MNU_SPANISH};
    for (size_t i = 0; i < 3; ++i) {
      if (!available[i]) m_mnuLanguage->Destroy(ids[i]);
    }
    m_intLanguageId = GetLanguageMenuId();
    CheckLanguageMenuItem(m_intLanguageId);
    return;
  }
  // Without a configuration file nothing can be stored: no Settings, English only.
  wxMenuItem *separator = m_mnuOptions->FindItemByPosition(1);
  m_mnuOptions->Destroy(ID_MNU_SETTINGS);
  if (separator && separator->IsSeparator()) m_mnuOptions->Destroy(separator);
  for (long id : {ID_MNU_PORTUGUESE, ID_MNU_BULGARIAN, ID_MNU_SPANISH}) {
    m_mnuLanguage->Destroy(id);
  }
  m_mnuLanguage->Check(ID_MNU_ENGLISH, true);
}

// Without settings, or with a code that matches none of the three, the answer is English.
long GORMIKFrame::GetLanguageMenuId() const {
  const wxString code = m_pSettings ? m_pSettings->GetDefaultLanguage() : wxString();
  if (code == "pt_BR") return ID_MNU_PORTUGUESE;
  if (code == "bg") return ID_MNU_BULGARIAN;
  if (code == "es") return ID_MNU_SPANISH;
  return ID_MNU_ENGLISH;
}

void GORMIKFrame::CheckLanguageMenuItem(long id) {
  // Check items do not exclude one another, so all are cleared before one is set. An id whose item
  // was destroyed is not found, and the mark goes to English.
  for (wxMenuItem *item : m_mnuLanguage->GetMenuItems()) item->Check(false);
  if (wxMenuItem *item = m_mnuLanguage->FindItem(id)) {
    item->Check(true);
  } else {
    m_mnuLanguage->Check(ID_MNU_ENGLISH, true);
  }
}

// Writes the codes that GetLanguageMenuId reads back: ID_MNU_BULGARIAN is stored as "bg", which
// maps to ID_MNU_BULGARIAN again. An id outside the three is stored as "en".
void GORMIKFrame::StoreLanguage(long id) {
  if (!m_pSettings) return;
  wxString code = "en";
  if (id == ID_MNU_PORTUGUESE) code = "pt_BR";
  if (id == ID_MNU_BULGARIAN) code = "bg";
  if (id == ID_MNU_SPANISH) code = "es";
  m_pSettings->SetDefaultLanguage(code);
}

void GORMIKFrame::ChangeLanguage(long id) {
  if (id == m_intLanguageId) {
    CheckLanguageMenuItem(id);   // a click on a check item toggles it
    return;
  }
  CheckLanguageMenuItem(id);
  // Stored before the question, so a No keeps the choice in the settings while this window goes on
  // in its old language. With English in effect, choosing Spanish and answering No stores "es" and
  // moves the check mark back to English.
  StoreLanguage(id);
  m_bTrayMenuEnabled = false;
  const int answer = wxMessageBox(_("Application needs to restart for the new language "
                                    "settings to take effect. Restart application now?"),
                                  "TAVLEN", wxYES_NO | wxICON_QUESTION, nullptr);
  if (answer != wxYES) {
    CheckLanguageMenuItem(m_intLanguageId);
    m_bTrayMenuEnabled = true;
    return;
  }
  // The new window starts the propagation program itself: a settings pass must be over.
  SettingsWorker().Wait();
  PausePoll();
  CheckLanguageMenuItem(id);
  m_intLanguageId = id;
  // The poller holds a reference to this window, so it is joined and released before the
  // application is told to apply the language.
  StopPolling();
  if (GORMIKApp *app = TheGORMIKApp()) app->ApplyLanguage(true);
}

void GORMIKFrame::OnMnuEnglishSelect(wxCommandEvent &) { ChangeLanguage(ID_MNU_ENGLISH); }
void GORMIKFrame::OnMnuPortugueseSelect(wxCommandEvent &) { ChangeLanguage(ID_MNU_PORTUGUESE); }
void GORMIKFrame::OnMnuBulgarianSelect(wxCommandEvent &) { ChangeLanguage(ID_MNU_BULGARIAN); }
void GORMIKFrame::OnMnuSpanishSelect(wxCommandEvent &) { ChangeLanguage(ID_MNU_SPANISH); }
