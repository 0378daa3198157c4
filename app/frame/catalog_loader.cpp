/*
 * Finds, loads and lists translation catalogues under one resources folder, with one subfolder per
 * language. The toolkit calls the two overrides, and both build the path the same way.
 */
#include "app/frame/catalog_loader.h"

#include <wx/dir.h>
#include <wx/filefn.h>

wxString CatalogPath(const wxString &resourcesFolder, const wxString &language) {
  return resourcesFolder + "/" + language + "/" + kCatalogDomain + ".mo";
}

ResourcesCatalogLoader::ResourcesCatalogLoader(const wxString &resourcesFolder)
    : m_folder(resourcesFolder) {}

wxMsgCatalog *ResourcesCatalogLoader::LoadCatalog(const wxString &domain, const wxString &lang) {
  const wxString path = m_folder + "/" + lang + "/" + domain + ".mo";
  // A language without a file is an ordinary case and gives null, with no attempt to open it.
  if (!wxFileExists(path)) return nullptr;
  return wxMsgCatalog::CreateFromFile(path, domain);
}

wxArrayString ResourcesCatalogLoader::GetAvailableTranslations(const wxString &domain) const {
  wxArrayString languages;
  wxDir folder(m_folder);
  if (!folder.IsOpened()) return languages;
  wxString language;
  for (bool found = folder.GetFirst(&language, wxEmptyString, wxDIR_DIRS); found;
       found = folder.GetNext(&language)) {
    // A subfolder counts as a language only if it holds the domain's catalogue.
    if (wxFileExists(m_folder + "/" + language + "/" + domain + ".mo")) languages.Add(language);
  }
  return languages;
}
