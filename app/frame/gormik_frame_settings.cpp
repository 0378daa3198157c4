// The Settings command: the snapshot of what is in effect, the dialog, and the settings
// application after a Save.
#include "app/frame/gormik_frame.h"

#include <wx/msgdlg.h>

#include "app/frame/gormik_app.h"
#include "app/settings/settings_dlg.h"
#include "app/settings/settings_snapshot.h"
#include "app/settings/settings_thread.h"
#include "platform/system_info.h"

void GORMIKFrame::OnMnuSettingsSelect(wxCommandEvent &) {
  const GORMIKApp *app = TheGORMIKApp();
  const bool is64BitOS = app ? app->Is64BitOS() : platform::IsWindows64Bit();
  const bool isWinVersion6 = app ? app->IsWinVersion6() : platform::IsWindowsVersion60Sp1OrLater();
  m_settingsThread->NoteApplied(TakeSettingsSnapshot(*m_pSettings, is64BitOS, isWinVersion6));

  int result = wxID_CANCEL;
  {
    SettingsDlg dialog(this, *m_pSettings, is64BitOS, isWinVersion6);
    // The toolkit leaves the window under a modal dialog enabled on this platform.
    Disable();
    result = RunDialog(dialog);
    Enable();
  }
  if (result != wxID_OK) return;
  if (!m_settingsThread->Apply()) {
    wxMessageBox(_("The settings were saved, but they could not be applied."), "TAVLEN",
                 wxOK | wxICON_ERROR, this);
  }
}

void GORMIKFrame::ReportSettingsProblem(const wxString &message) {
  wxMessageBox(message, "TAVLEN", wxOK | wxICON_WARNING, this);
}
