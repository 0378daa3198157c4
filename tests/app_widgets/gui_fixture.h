// Base of the GUI tests: a fresh system root per test, and the toolkit's pending
// deletions carried out at the end so no window outlives its test.
#pragma once

#include "../sim/temp_root.h"

#include <wx/app.h>
#include <wx/translation.h>

namespace widgetstest {

class GuiTest : public simtest::TempRootTest {
 protected:
  void TearDown() override
  {
    FinishPendingDeletions();
    simtest::TempRootTest::TearDown();
  }

  // Destroy() only schedules; the idle pass deletes.
  static void FinishPendingDeletions()
  {
    for (int pass = 0; pass < 10 && wxTheApp->ProcessIdle(); ++pass) {
    }
  }
};

// German texts from the test catalogue for as long as it lives.
class ScopedGermanCatalogue {
 public:
  ScopedGermanCatalogue()
  {
    auto *translations = new wxTranslations;
    wxTranslations::Set(translations);  // owns it
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(APP_WIDGETS_TESTS_CATALOG_DIR);
    translations->SetLanguage("de");
    loaded_ = translations->AddCatalog("app_widgets_tests");
  }
  ~ScopedGermanCatalogue() { wxTranslations::Set(nullptr); }
  ScopedGermanCatalogue(const ScopedGermanCatalogue &) = delete;
  ScopedGermanCatalogue &operator=(const ScopedGermanCatalogue &) = delete;

  bool Loaded() const { return loaded_; }

 private:
  bool loaded_ = false;
};

}  // namespace widgetstest
