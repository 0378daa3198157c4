// File, Save Details and Help, Help Topics.
#include "app/frame/gormik_frame.h"

#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "app/frame/details_file.h"
#include "platform/file_mode.h"
#include "platform/program_path.h"
#include "platform/replace_file.h"

// If m_chooseSavePath is set, it answers in place of the dialog. An empty result means that the
// user cancelled, and OnMnuSaveDetailsSelect relies on that.
wxString GORMIKFrame::AskSavePath() {
  if (m_chooseSavePath) return m_chooseSavePath();
  wxFileDialog dialog(nullptr, _("Save Slot and Token Information as"), wxEmptyString,
                      "SlotTokenInfo.txt", "Text Files (*.txt)|*.txt|",
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  dialog.Centre(wxBOTH);
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

void GORMIKFrame::OnMnuSaveDetailsSelect(wxCommandEvent &) {
  if (m_lstSlotTokenInfo->GetItemCount() == 0) return;
  SetStatus(_("Preparing to save slot and token information . . ."));
  // The dialog runs its own event loop, so IsTrayMenuEnabled has to answer false while it is open.
  m_bTrayMenuEnabled = false;
  const wxString path = AskSavePath();
  m_bTrayMenuEnabled = true;
  if (path.empty()) {
    // If the list was emptied while the dialog was open, the cancel message is left out and the
    // status set in the meantime stays visible.
    if (m_lstSlotTokenInfo->GetItemCount() > 0) {
      SetStatus(_("Slot and token information was not saved because the operation was cancelled."));
    }
    return;
  }
  if (m_lstSlotTokenInfo->GetItemCount() == 0) {
    // The polling rebuilt the slots while the dialog was open.
    SetStatus(wxString::Format("%s %s", _("Slot list has been updated."),
                               _("Failed to save slot and token information.")));
    return;
  }
  SetStatus(_("Saving slot and token information . . ."));
  SetStatus(SaveDetails(path));
}

// Saves what the list shows, label and value row by row, without reading the token again. The
// result is the status text for either outcome, so the caller only has to display it.
wxString GORMIKFrame::SaveDetails(const wxString &path) {
  DetailsFileRows rows;
  for (long row = 0; row < m_lstSlotTokenInfo->GetItemCount(); ++row) {
    rows.emplace_back(GetListItemText(row, 0), GetListItemText(row, 1));
  }
  // Replaced atomically: a failed write leaves an existing file as it was.
  const auto failure = platform::ReplaceFile(path.utf8_string(), BuildDetailsFileText(rows, wxNow()),
                                             platform::CreationMode(0666));
  // A failure reported after the file was replaced still counts as saved, because the new contents
  // are already in place.
  if (failure && !failure->FileReplaced()) return _("Failed to save slot and token information.");
  return _("Slot and token information was saved successfully.");
}

void GORMIKFrame::OnMnuHelpTopicsSelect(wxCommandEvent &) {
  // The file is looked for in the program's own folder, not the current directory, and under the
  // same name whatever the interface language.
  const wxString path =
      wxString::Format("%s%s", wxString::FromUTF8(platform::ProgramFolder()), "/TAVLEN-EN.html");
  if (!wxFileName::FileExists(path)) {
    wxMessageBox(_("Unable to locate the Help file for this application."), "TAVLEN",
                 wxOK | wxICON_ERROR, nullptr);
    return;
  }
  // The desktop's browser; the result of the start is not checked.
  wxLaunchDefaultBrowser(wxFileName::FileNameToURL(wxFileName(path)));
}
