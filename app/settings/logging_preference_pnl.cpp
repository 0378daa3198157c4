/*
 * Shows and edits the on/off switch and file path of one kind of log, with one row for 32-bit and
 * one for 64-bit applications. Setup has to run first: it stores the kind, which selects the texts
 * and default file names from a table, and fills the rows from the store. From then on EnableRow
 * ties each path and Browse button to its check box, and BrowseLogFile replaces a path through an
 * exchangeable chooser function. GetSettings reads the result straight from the controls.
 */
#include "app/settings/logging_preference_pnl.h"

#include <array>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/settings/page_parts.h"
#include "platform/program_path.h"
#include "settings/gormik_settings.h"
#include "settings/settings_paths.h"

// The ids are static, so several pages of this class share them. The handlers are therefore bound
// to the controls themselves and not looked up by id.
const long LoggingPreferencePnl::ID_PANEL1 = wxNewId();
const long LoggingPreferencePnl::ID_STATICTEXT1 = wxNewId();
const long LoggingPreferencePnl::ID_CHECKBOX1 = wxNewId();
const long LoggingPreferencePnl::ID_TEXTCTRL2 = wxNewId();
const long LoggingPreferencePnl::ID_BUTTON1 = wxNewId();
const long LoggingPreferencePnl::ID_CHECKBOX2 = wxNewId();
const long LoggingPreferencePnl::ID_TEXTCTRL1 = wxNewId();
const long LoggingPreferencePnl::ID_BUTTON2 = wxNewId();

namespace {

// The first three texts are only marked by wxTRANSLATE and still hold the untranslated text;
// whoever shows one passes it through wxGetTranslation. The file names are used as they are, in
// any language.
struct KindTexts {
  const char *header;
  const char *enableLabel;
  const char *saveTitle;
  const char *file86;
  const char *file64;
};

// In LogKind order.
const std::array<KindTexts, 3> kKinds{{
    {wxTRANSLATE("Set up CSP logging preference"), wxTRANSLATE("Enable TRV CSP log for:"),
     wxTRANSLATE("Save TRV CSP log as"), "CSP_x86.LOG", "CSP_x64.LOG"},
    {wxTRANSLATE("Set up PKCS logging preference"), wxTRANSLATE("Enable TRV PKCS log for:"),
     wxTRANSLATE("Save TRV PKCS log as"), "PKCS_x86.LOG", "PKCS_x64.LOG"},
    {wxTRANSLATE("Set up KSP logging preference"), wxTRANSLATE("Enable TRV KSP log for:"),
     wxTRANSLATE("Save TRV KSP log as"), "KSP_x86.LOG", "KSP_x64.LOG"},
}};

// Returns null for a kind outside the table, so callers test the result first. With three rows, 0
// to 2 are found, while 3 and the start value -1 of m_kind are not.
const KindTexts *TextsOf(int kind) {
  if (kind < 0 || kind >= static_cast<int>(kKinds.size())) return nullptr;
  return &kKinds[static_cast<std::size_t>(kind)];
}

// Read-only, so a path changes only through Setup, the check box or Browse. The white background
// keeps the field from looking disabled where the platform paints read-only fields grey.
wxTextCtrl *PathField(wxWindow *parent, long id, const char *name) {
  auto *field = new wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_READONLY, wxDefaultValidator, name);
  field->SetBackgroundColour(*wxWHITE);
  return field;
}

// The default chooser. It only asks for a path and creates no file; on cancel it returns false and
// leaves `chosen` untouched.
bool ShowSaveDialog(wxWindow &parent, const LoggingPreferencePnl::BrowseRequest &request,
                    wxString &chosen) {
  wxFileDialog dialog(&parent, request.title, request.folder, request.fileName, request.filter,
                      wxFD_SAVE);
  dialog.Centre();
  if (dialog.ShowModal() != wxID_OK) return false;
  chosen = dialog.GetPath();
  return true;
}

}  // namespace

// The page starts with the PKCS texts, and Setup replaces them for the other kinds. The real
// dialog is the chooser until SetFileChooser puts in another.
LoggingPreferencePnl::LoggingPreferencePnl(wxWindow *parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, 0, "id"), m_chooser(ShowSaveDialog) {
  auto *top = new wxBoxSizer(wxVERTICAL);
  top->Add(settings_pages::CreateBand(this, ID_PANEL1, ID_STATICTEXT1, "ID_STATICTEXT1",
                                      _("Set up PKCS logging preference"), &m_lblHeader),
           0, wxALL | wxEXPAND, 5);

  auto *rows = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  m_lblEnable = new wxStaticText(this, wxID_ANY, _("Enable TRV PKCS log for:"));
  rows->Add(m_lblEnable, 0, wxALL, 5);

  m_chk86 = new wxCheckBox(this, ID_CHECKBOX1, _("32-bit applications"), wxDefaultPosition,
                           wxDefaultSize, 0, wxDefaultValidator, "ID_CHECKBOX1");
  rows->Add(m_chk86, 0, wxALL, 5);
  auto *row86 = new wxBoxSizer(wxHORIZONTAL);
  // The empty cell indents the path under its check box.
  row86->Add(20, 20, 0);
  m_txt86 = PathField(this, ID_TEXTCTRL2, "ID_TEXTCTRL2");
  row86->Add(m_txt86, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_btn86 = new wxButton(this, ID_BUTTON1, _("Browse"), wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "ID_BUTTON1");
  row86->Add(m_btn86, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  rows->Add(row86, 0, wxEXPAND);

  auto *group64 = new wxBoxSizer(wxVERTICAL);
  m_chk64 = new wxCheckBox(this, ID_CHECKBOX2, _("64-bit applications"), wxDefaultPosition,
                           wxDefaultSize, 0, wxDefaultValidator, "ID_CHECKBOX2");
  group64->Add(m_chk64, 0, wxALL, 5);
  auto *row64 = new wxBoxSizer(wxHORIZONTAL);
  row64->Add(20, 20, 0);
  m_txt64 = PathField(this, ID_TEXTCTRL1, "ID_TEXTCTRL1");
  row64->Add(m_txt64, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_btn64 = new wxButton(this, ID_BUTTON2, _("Browse"), wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "ID_BUTTON2");
  row64->Add(m_btn64, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  group64->Add(row64, 0, wxEXPAND);
  rows->Add(group64, 0, wxEXPAND);
  // Kept so that Setup can hide the check box, path and button of this row in one call.
  m_group64 = group64;
  top->Add(rows, 0, wxALL | wxEXPAND, 5);

  m_noteBox = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  auto *caption = new wxStaticText(this, wxID_ANY, _("NOTE:"), wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_CENTRE_HORIZONTAL);
  // GetFont returns a copy, so the changed font has to be set again to take effect.
  wxFont captionFont = caption->GetFont();
  captionFont.SetWeight(wxFONTWEIGHT_BOLD);
  captionFont.SetStyle(wxFONTSTYLE_ITALIC);
  caption->SetFont(captionFont);
  m_noteBox->Add(caption, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  m_lblNote = new wxStaticText(
      this, wxID_ANY, _("Logging preferences are available for accounts with Admin privileges only."),
      wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL);
  wxFont noteFont = m_lblNote->GetFont();
  noteFont.SetStyle(wxFONTSTYLE_ITALIC);
  m_lblNote->SetFont(noteFont);
  m_noteBox->Add(m_lblNote, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  top->Add(m_noteBox, 0, wxALL | wxEXPAND, 5);

  top->Add(settings_pages::kPageMinWidth, 3, 0);
  SetSizer(top);
  top->Fit(this);
  top->SetSizeHints(this);

  m_chk86->Bind(wxEVT_CHECKBOX, &LoggingPreferencePnl::OnEnable86, this);
  m_btn86->Bind(wxEVT_BUTTON, &LoggingPreferencePnl::OnBrowse86, this);
  m_chk64->Bind(wxEVT_CHECKBOX, &LoggingPreferencePnl::OnEnable64, this);
  m_btn64->Bind(wxEVT_BUTTON, &LoggingPreferencePnl::OnBrowse64, this);
}

// Joins the log folder, derived from the program's own folder, with the file name of the current
// kind. For a kind that is not in the table the result is the folder alone, without a file name.
wxString LoggingPreferencePnl::GetDefaultLogPath(bool is64) const {
  const KindTexts *texts = TextsOf(m_kind);
  const std::string logFolder = settings::LogFolderOf(platform::ProgramFolder());
  if (texts == nullptr) return wxString::FromUTF8(logFolder);
  return wxString::FromUTF8(settings::DefaultLogPath(logFolder, is64 ? texts->file64 : texts->file86));
}

void LoggingPreferencePnl::Setup(const GORMIKSettings &store, int kind, bool is64BitWindows,
                                 int wrapWidth) {
  // Stored before anything else, because EnableRow below reaches GetDefaultLogPath, which reads
  // it.
  m_kind = kind;
  // The PKCS labels are left alone because the constructor wrote them. That holds as long as a
  // page is set up for one kind and not switched to PKCS later.
  if (const KindTexts *texts = TextsOf(kind); texts != nullptr && kind != LogKindPkcs11) {
    m_lblHeader->SetLabel(wxGetTranslation(texts->header));
    m_lblEnable->SetLabel(wxGetTranslation(texts->enableLabel));
  }
  switch (kind) {
    case LogKindCsp:
      m_chk86->SetValue(store.GetEnableCsp86Log());
      m_txt86->ChangeValue(store.GetCsp86LogLocation());
      m_chk64->SetValue(store.GetEnableCsp64Log());
      m_txt64->ChangeValue(store.GetCsp64LogLocation());
      break;
    case LogKindPkcs11:
      m_chk86->SetValue(store.GetEnablePkcs86Log());
      m_txt86->ChangeValue(store.GetPkcs86LogLocation());
      m_chk64->SetValue(store.GetEnablePkcs64Log());
      m_txt64->ChangeValue(store.GetPkcs64LogLocation());
      break;
    case LogKindKsp:
      m_chk86->SetValue(store.GetEnableKsp86Log());
      m_txt86->ChangeValue(store.GetKsp86LogLocation());
      m_chk64->SetValue(store.GetEnableKsp64Log());
      m_txt64->ChangeValue(store.GetKsp64LogLocation());
      break;
    default:
      break;
  }
  // Runs after the values are loaded, since it acts on the check box: a row that is switched off
  // shows the default path instead of the stored one.
  EnableRow(*m_chk86, *m_txt86, *m_btn86, false);
  // Wrapping changes the height and width of the note, so its box is laid out again afterwards.
  m_lblNote->Wrap(wrapWidth);
  m_noteBox->Layout();
  if (is64BitWindows) {
    EnableRow(*m_chk64, *m_txt64, *m_btn64, true);
  } else {
    // Hides the nested path row too; Layout then closes the gap. EnableRow is not called for this
    // row, so its stored path stays in the field and GetSettings returns it unchanged.
    m_group64->ShowItems(false);
    Layout();
  }
}

void LoggingPreferencePnl::GetSettings(LoggingPreference &settings) const {
  settings.enable86 = m_chk86->GetValue();
  settings.location86 = m_txt86->GetValue();
  settings.enable64 = m_chk64->GetValue();
  settings.location64 = m_txt64->GetValue();
}

// Switching a row off puts the default path back, so a path chosen with Browse is lost and does
// not return when the box is ticked again. A row that is on keeps its path.
void LoggingPreferencePnl::EnableRow(wxCheckBox &check, wxTextCtrl &path, wxButton &browse,
                                     bool is64) {
  const bool on = check.GetValue();
  path.Enable(on);
  browse.Enable(on);
  if (!on) path.ChangeValue(GetDefaultLogPath(is64));
}

void LoggingPreferencePnl::OnEnable86(wxCommandEvent &) { EnableRow(*m_chk86, *m_txt86, *m_btn86, false); }
void LoggingPreferencePnl::OnEnable64(wxCommandEvent &) { EnableRow(*m_chk64, *m_txt64, *m_btn64, true); }
void LoggingPreferencePnl::OnBrowse86(wxCommandEvent &) { BrowseLogFile(*m_txt86, false); }
void LoggingPreferencePnl::OnBrowse64(wxCommandEvent &) { BrowseLogFile(*m_txt64, true); }

void LoggingPreferencePnl::BrowseLogFile(wxTextCtrl &path, bool is64) {
  BrowseRequest request;
  const wxString current = path.GetValue();
  // Searches from the end for the last slash: in "/var/log/CSP_x64.LOG" it is at index 8, and
  // Left(8) gives "/var/log". Without a slash the folder stays empty.
  const int separator = current.Find('/', true);
  if (separator != wxNOT_FOUND) request.folder = current.Left(static_cast<size_t>(separator));
  if (const KindTexts *texts = TextsOf(m_kind)) {
    request.title = wxGetTranslation(texts->saveTitle);
    // The dialog proposes the standard name of the kind, even if the field holds another one.
    request.fileName = is64 ? texts->file64 : texts->file86;
  }
  // The bar separates the description from the pattern, so a translation has to keep it.
  request.filter = _("Log Files (*.LOG)|*.LOG");
  wxString chosen;
  // On cancel the field keeps its path, selection and focus as they were.
  if (!m_chooser(*this, request, chosen)) return;
  path.ChangeValue(chosen);
  path.SelectAll();
  path.SetFocus();
}
