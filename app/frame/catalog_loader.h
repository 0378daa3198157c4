// The program's translation catalogues: "<resources folder>/<language>/TAVLEN.mo".
#pragma once

#include <wx/translation.h>

constexpr const char *kCatalogDomain = "TAVLEN";

// The path of a language's catalogue, whether or not it exists.
wxString CatalogPath(const wxString &resourcesFolder, const wxString &language);

// Loads catalogues from exactly that place, so that a catalogue elsewhere on the
// machine never changes the program's texts.
class ResourcesCatalogLoader : public wxTranslationsLoader {
 public:
  explicit ResourcesCatalogLoader(const wxString &resourcesFolder);

  wxMsgCatalog *LoadCatalog(const wxString &domain, const wxString &lang) override;
  wxArrayString GetAvailableTranslations(const wxString &domain) const override;

 private:
  wxString m_folder;
};
