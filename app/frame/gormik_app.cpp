#include "app/frame/gormik_app.h"

#include <exception>
#include <string>

#include <wx/filefn.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include "app/frame/catalog_loader.h"
#include "app/frame/gormik_frame.h"
#include "platform/create_files.h"
#include "platform/program_path.h"
#include "platform/system_info.h"
#include "platform/system_root.h"
#include "settings/gormik_settings.h"
#include "token/test_log.h"
#include "token/veld_cryptoki.h"

namespace {

// A start-up failure: the translated text for the error box.
struct StartFailure {
  wxString text;
};

void Trace(const char *line) { theTestLog.Log(line, true); }

// The trace line goes to the log untranslated, while the text travels in the exception to the
// error box of OnInit. Nothing after a call to this runs.
[[noreturn]] void Fail(const char *trace, const wxString &text) {
  Trace(trace);
  throw StartFailure{text};
}

// The lock of the single-instance check lives in the system root, so that each root (and
// each user, whose default root is in the home) gets its own instance.
wxString InstanceLockFolder() {
  const wxString folder = wxString::FromUTF8(platform::SystemRoot());
  // Not writable by others: another user must not plant the lock.
  if (!wxDirExists(folder)) platform::MakeFolders(folder.utf8_string(), 0755);
  return folder;
}

// Codes must match exactly; an empty or unknown one falls through to English. "pt" alone, for
// example, gives English, not Portuguese.
wxLanguage LanguageOfCode(const wxString &code) {
  if (code == "pt_BR") return wxLANGUAGE_PORTUGUESE_BRAZILIAN;
  if (code == "bg") return wxLANGUAGE_BULGARIAN;
  if (code == "es") return wxLANGUAGE_SPANISH;
  return wxLANGUAGE_ENGLISH;
}

}  // namespace

// The cast also yields null when no application object exists yet, so callers have to check the
// result.
GORMIKApp *TheGORMIKApp() { return dynamic_cast<GORMIKApp *>(wxApp::GetInstance()); }

// Constructor and destructor are defined here because the unique_ptr members point to types the
// header only declares; destroying them needs the complete types.
GORMIKApp::GORMIKApp() = default;
GORMIKApp::~GORMIKApp() = default;

std::unique_ptr<VELDACryptoki> GORMIKApp::CreateCryptoki() {
  return std::make_unique<VELDACryptoki>();
}

wxString GORMIKApp::ResourcesFolder() const {
  return wxString::FromUTF8(platform::ProgramFolder()) + "/resources";
}

bool GORMIKApp::OnInit() {
  Trace(("\n\n" + std::string(52, '-') + "\nGORMIK is running...").c_str());
  m_bWinVersion6 = m_b64BitOS = false;
  m_bHasPtBR = m_bHasBG = m_bHasES = false;
  m_frmMain = nullptr;
  try {
    StartUp();
  } catch (const StartFailure &failure) {
    wxMessageBox(failure.text, "TAVLEN", wxOK | wxICON_ERROR, nullptr);
    ReleaseAll();
    return false;
  } catch (const std::exception &error) {
    // The system root or the machine facts cannot be read: nothing can start.
    wxMessageBox(wxString::FromUTF8(error.what()), "TAVLEN", wxOK | wxICON_ERROR, nullptr);
    ReleaseAll();
    return false;
  }
  ApplyLanguage(false);
  StartPolling();
  if (wxWindow *top = GetTopWindow()) {
    top->Hide();
    top->Show();
    top->Raise();
  }
  return true;
}

// The instance check comes first, so a second copy stops before it touches the module or the
// settings. A throw leaves the members filled only as far as the start came.
void GORMIKApp::StartUp() {
  SetAppName("TAVLEN");
  m_instChecker = std::make_unique<wxSingleInstanceChecker>();
  {
    wxLogNull quiet;   // the check below reports what matters
    // The user id in the name keeps users apart even when they share one system root.
    m_instChecker->Create("BREVIL-" + wxGetUserId(), InstanceLockFolder());
  }
  if (m_instChecker->IsAnotherRunning()) {
    Fail("GORMIKApp::OnInit() - ERROR: Another instance is running.",
         _("Another program instance is already running."));
  }

  Trace("GORMIKApp::OnInit() - Check system setup...");
  CheckSystemSetup();
  Trace("GORMIKApp::OnInit() - Check available translations...");
  CheckAvailableTranslations();

  Trace("GORMIKApp::OnInit() - Initialize Cryptoki...");
  m_pCryptoki = CreateCryptoki();
  if (!m_pCryptoki->IsLoaded()) {
    Fail("GORMIKApp::OnInit() - ERROR: Cryptoki library has not been loaded.",
         _("Unable to start application. Cryptoki library has not been loaded."));
  }
  // A missing function list and a failed C_Initialize read the same to the user.
  CK_RV rv = m_pCryptoki->CheckFunctionList();
  // Runs only when the function list is good, so rv holds the first failure of the two.
  if (rv == CKR_OK) rv = m_pCryptoki->Initialize();
  if (rv != CKR_OK) {
    theTestLog.LogValue("GORMIKApp::OnInit() - ERROR: C_GetFunctionList = ",
                        static_cast<std::uint32_t>(rv), false, true);
    // Thrown directly instead of through Fail, because the log has just received the return value.
    throw StartFailure{_("Failed to obtain entry points of Cryptoki library functions.")};
  }
  m_pSettings = std::make_unique<GORMIKSettings>();
}

// Members the start never reached are still null, and the release steps skip them.
void GORMIKApp::ReleaseAll() {
  ReleaseStoreAndLocale();
  if (m_pCryptoki) {
    Trace("\t\t>> delete m_pCryptoki");
    m_pCryptoki.reset();
  }
}

void GORMIKApp::ReleaseStoreAndLocale() {
  if (m_pSettings) {
    Trace("\t\t>> delete m_pSettings");
    m_pSettings.reset();
  }
  if (m_instChecker) {
    Trace("\t\t>> delete m_instChecker");
    m_instChecker.reset();
  }
  if (m_locLanguage) {
    Trace("\t\t>> delete m_locLanguage");
    m_locLanguage.reset();
  }
}

int GORMIKApp::OnExit() {
  Trace("GORMIKApp::OnExit() - Exiting Application...");
  ReleaseStoreAndLocale();
  if (m_pCryptoki) {
    // Has to come before the reset below, since the call goes through the wrapper. A failure is
    // only shown, with CKR_GENERAL_ERROR (5) appearing as 00000005; the wrapper is still deleted
    // and the exit code stays 0.
    const CK_RV rv = m_pCryptoki->Finalize();
    if (rv != CKR_OK) {
      wxMessageBox(wxString::Format(_("Initialize rv = %08X"), static_cast<unsigned>(rv)),
                   wxMessageBoxCaptionStr, wxOK, nullptr);
    }
    Trace("\t\t>> delete m_pCryptoki");
    m_pCryptoki.reset();
  }
  Trace("GORMIK is terminated!");
  wxApp::OnExit();
  return 0;
}

void GORMIKApp::CheckSystemSetup() {
  m_bWinVersion6 = platform::IsWindowsVersion60Sp1OrLater();
  Trace(m_bWinVersion6 ? "\t\t>> For Windows OS version 6 and above"
                       : "\t\t>> For Windows OS below version 6");
  m_b64BitOS = platform::IsWindows64Bit();
  Trace(m_b64BitOS ? "\t\t>> For 64-bit architecture" : "\t\t>> For 32-bit architecture");
}

// Searches the same folder that InstallLocale gives to the loader, so an override of
// ResourcesFolder moves both together.
bool GORMIKApp::IsCatalogAvailable(const wxString &language) const {
  return wxFileExists(CatalogPath(ResourcesFolder(), language));
}

void GORMIKApp::CheckAvailableTranslations() {
  m_bHasPtBR = IsCatalogAvailable("pt_BR");
  if (m_bHasPtBR) Trace("\t\t>>pt_BR is available");
  m_bHasBG = IsCatalogAvailable("bg");
  if (m_bHasBG) Trace("\t\t>>BG is available");
  m_bHasES = IsCatalogAvailable("es");
  if (m_bHasES) Trace("\t\t>>ES is available");
}

void GORMIKApp::InstallLocale(const wxString &code) {
  // A wxLocale restores the previous locale when it is destroyed. The old one must go first, or
  // its destructor would run after the new one exists.
  m_locLanguage.reset();
  m_locLanguage = std::make_unique<wxLocale>();
  {
    // A language without a system locale still gets its catalogue; say nothing.
    wxLogNull quiet;
    m_locLanguage->Init(LanguageOfCode(code), wxLOCALE_LOAD_DEFAULT);
  }
  if (wxTranslations *translations = wxTranslations::Get()) {
    // The translations object takes ownership of the loader. It must be set before AddCatalog,
    // which loads through it.
    translations->SetLoader(new ResourcesCatalogLoader(ResourcesFolder()));
    translations->AddCatalog(kCatalogDomain);
  }
}

void GORMIKApp::ApplyLanguage(bool startPolling) {
  if (m_frmMain) {
    Trace("m_frmMain->Hide()");
    m_frmMain->StopPolling();
    m_frmMain->Hide();
    Trace("SetTopWindow(NULL)");
    SetTopWindow(nullptr);
    Trace("m_frmMain->Destroy()");
    m_frmMain->Destroy();
    Trace("m_frmMain = NULL");
    m_frmMain = nullptr;
    Trace("m_frmMain = NULL1");
  }
  InstallLocale(m_pSettings->GetDefaultLanguage());
  m_frmMain = new GORMIKFrame(nullptr, m_pCryptoki.get(), m_pSettings.get());
  m_frmMain->Centre(wxBOTH);
  m_frmMain->Show();
  SetTopWindow(m_frmMain);
  // Shown, so the list has its width: the Details columns fill it, at start and after a
  // language change alike.
  m_frmMain->AutoSizeColumns();
  if (startPolling) StartPolling();
}

void GORMIKApp::StartPolling() {
  if (m_frmMain) m_frmMain->StartPolling();
}
