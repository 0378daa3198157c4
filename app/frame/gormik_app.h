// The application object of TAVLEN: start-up as a single instance per user, the module,
// the settings store, the locale and the main window, and the orderly end.
#pragma once

#include <memory>

#include <wx/app.h>
#include <wx/string.h>

class GORMIKFrame;
class GORMIKSettings;
class VELDACryptoki;
class wxLocale;
class wxSingleInstanceChecker;

class GORMIKApp : public wxApp {
 public:
  GORMIKApp();
  ~GORMIKApp() override;

  bool OnInit() override;
  int OnExit() override;

  void CheckSystemSetup();
  bool IsCatalogAvailable(const wxString &language) const;
  void CheckAvailableTranslations();
  // Builds the locale and a new main window for the configured language; the old window's
  // polling must be stopped already when startPolling is true.
  void ApplyLanguage(bool startPolling);
  void StartPolling();

  bool IsWinVersion6() const { return m_bWinVersion6; }
  bool Is64BitOS() const { return m_b64BitOS; }
  bool HasPtBR() const { return m_bHasPtBR; }
  bool HasBG() const { return m_bHasBG; }
  bool HasES() const { return m_bHasES; }
  GORMIKFrame *MainFrame() const { return m_frmMain; }
  GORMIKSettings *Settings() const { return m_pSettings.get(); }

 protected:
  // The module wrapper; tests hand in their own module.
  virtual std::unique_ptr<VELDACryptoki> CreateCryptoki();
  // The folder with the language folders of the catalogues: the program folder's
  // "resources".
  virtual wxString ResourcesFolder() const;

 private:
  void StartUp();
  void ReleaseAll();
  void ReleaseStoreAndLocale();
  void InstallLocale(const wxString &code);

  bool m_bWinVersion6 = false;
  bool m_b64BitOS = false;
  bool m_bHasPtBR = false;
  bool m_bHasBG = false;
  bool m_bHasES = false;
  std::unique_ptr<wxLocale> m_locLanguage;
  std::unique_ptr<wxSingleInstanceChecker> m_instChecker;
  GORMIKFrame *m_frmMain = nullptr;   // a top-level window: the toolkit deletes it
  std::unique_ptr<VELDACryptoki> m_pCryptoki;
  std::unique_ptr<GORMIKSettings> m_pSettings;
};

// The running application object, or null when the running one is another.
GORMIKApp *TheGORMIKApp();
