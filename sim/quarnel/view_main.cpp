// QuarnelView: the window of the simulated certificate viewer. Shows subject, issuer, serial
// number and validity of the DER certificate in the file named by its one argument.
// Exit code 0 when closed with Close or the close box, 2 when cancelled with Escape, 3 when
// the file holds no readable certificate (after telling the user), 1 for a bad call.
#include "certificate_facts.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/ffile.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <vector>

namespace {

constexpr int kCancelled = 2;
constexpr int kUnreadable = 3;
constexpr int kBadCall = 1;

class CertificateWindow : public wxDialog {
 public:
  explicit CertificateWindow(const quarnel::CertificateFacts &facts)
      : wxDialog(nullptr, wxID_ANY, "Certificate", wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "QUARNEL_CERTIFICATE_WINDOW") {
    auto *grid = new wxFlexGridSizer(2, 6, 12);
    const std::pair<const char *, std::string> rows[] = {
        {"Issued to:", facts.subject},     {"Issued by:", facts.issuer},
        {"Serial number:", facts.serial},  {"Valid from:", facts.notBefore},
        {"Valid to:", facts.notAfter}};
    for (const auto &[label, value] : rows) {
      auto *name = new wxStaticText(this, wxID_ANY, label);
      name->SetFont(name->GetFont().Bold());
      grid->Add(name);
      grid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(value.c_str())));
    }
    auto *column = new wxBoxSizer(wxVERTICAL);
    column->Add(grid, 1, wxEXPAND | wxALL, 12);
    column->Add(new wxButton(this, wxID_OK, "Close"), 0, wxALIGN_RIGHT | wxALL, 12);
    SetSizerAndFit(column);
    SetEscapeId(wxID_CANCEL);
    SetAffirmativeId(wxID_OK);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) { EndModal(wxID_OK); });
    Centre();
  }
};

class ViewerApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc != 2) {
      m_exitCode = kBadCall;
      return false;
    }
    std::vector<std::uint8_t> der;
    wxFFile file(argv[1], "rb");
    if (file.IsOpened()) {
      der.resize(static_cast<std::size_t>(file.Length()));
      if (file.Read(der.data(), der.size()) != der.size()) der.clear();
    }
    const auto facts = quarnel::ReadCertificateFacts(der.data(), der.size());
    if (!facts) {
      wxMessageBox("The certificate cannot be read.", "Certificate", wxOK | wxICON_ERROR);
      m_exitCode = kUnreadable;
      return false;
    }
    CertificateWindow window(*facts);
    m_exitCode = window.ShowModal() == wxID_CANCEL ? kCancelled : 0;
    return false;
  }
  int OnRun() override { return m_exitCode; }
  int OnExit() override { return m_exitCode; }

  int ExitCode() const { return m_exitCode; }

 private:
  int m_exitCode = 0;
};

}  // namespace

wxIMPLEMENT_APP_NO_MAIN(ViewerApp);

int main(int argc, char **argv) {
  wxEntryStart(argc, argv);
  int code = kBadCall;
  if (wxTheApp && wxTheApp->CallOnInit()) wxTheApp->OnRun();
  if (auto *app = dynamic_cast<ViewerApp *>(wxTheApp)) code = app->ExitCode();
  wxEntryCleanup();
  return code;
}
