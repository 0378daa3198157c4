// The certificate manager: the certificates and RSA keys of the token in a tree, certificates
// with their paired keys below them, free keys after them; View and Export of a certificate
// and the choice of the Windows logon default certificate; Import, Delete and Delete All,
// whose buttons the dialog keeps hidden (their handlers run when something reaches them).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <wx/treebase.h>

#include "app/managers/certificate_deletion.h"
#include "app/managers/certificate_list.h"
#include "app/managers/certificate_rows.h"
#include "app/managers/object_manager_dlg.h"

struct CertificateDeletionTexts;
class wxButton;
class wxTreeCtrl;
class wxTreeEvent;

class CertificateManagerDlg : public ObjectManagerDlg {
 public:
  static const long ID_CBX_SLOT_LIST;
  static const long ID_TRE_CERTIFICATES;
  static const long ID_BTN_VIEW;
  static const long ID_BTN_EXPORT;
  static const long ID_BTN_IMPORT;
  static const long ID_BTN_DELETE;
  static const long ID_BTN_DELETE_ALL;
  static const long ID_BTN_SET_AS_DEFAULT;
  static const long ID_BTN_NON_WIN_VIEW;
  static const long ID_BTN_NON_WIN_EXPORT;
  static const long ID_BTN_NON_WIN_IMPORT;
  static const long ID_BTN_NON_WIN_DELETE;
  static const long ID_BTN_NON_WIN_DELETE_ALL;
  static const long ID_STATICLINE1;
  static const long ID_STATICTEXT1;

  static constexpr wxWindowID kWindowId = 0x6666;
  static constexpr const char *kWindowName = "GORMIK_CERTIFICATE_MANAGER_DLG";

  CertificateManagerDlg(ManagerHost *parent, wxWindowID id, const wxString &name,
                        MainPollingThread *polling, VELDACryptoki *cryptoki, SlotTreeItem slot,
                        wxStatusBar *statusBar);

  // Reloads the lists and rebuilds the tree; the tree stays empty when a load fails.
  CK_RV RefreshCertificateList();
  void EnableControls(bool enable) override;
  // Position among the top-level rows of the selected row (or of its parent); -1 for none.
  std::int32_t GetSelectedItemIndex(bool parent) const;
  bool IsCertificateSelected() const;
  // The selected row; not ok when none is.
  wxTreeItemId SelectedItem() const;
  // What the selected top-level row stands for; none without a selection or for a key row
  // under a certificate.
  std::optional<CertificateRowRef> SelectedRow() const;
  const CertificateList &Lists() const { return m_lists; }
  wxTreeCtrl &Tree() const { return *m_treCertificates; }

  // The default file name of an export (also used by the file dialog).
  static wxString DefaultExportName(const wxString &subject);

  // Asks for the file an export writes (parent, default name); empty when cancelled. The
  // save-file dialog unless replaced (tests play the user's part with it).
  using FileChooser = std::function<wxString(wxWindow *, const wxString &)>;
  void SetFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

  // The file an import reads and its format, the index of the filter entry chosen.
  struct ImportFileChoice {
    bool chosen = false;   // false when the user cancelled
    wxString path;
    int format = 0;
  };
  // The open-file dialog unless replaced (tests choose the file with it).
  using ImportFileChooser = std::function<ImportFileChoice(wxWindow *)>;
  void SetImportFileChooser(ImportFileChooser chooser) { m_chooseImportFile = std::move(chooser); }

 private:
  void CreateControls();
  wxSizer *CreateFirstButtonRow();
  wxSizer *CreateSecondButtonRow();
  void ConnectEvents();
  void FillTree();
  void ExpandAllRows();
  // The selected row is a certificate row of a listed certificate; its position.
  std::int32_t SelectedCertificate() const;
  void SelectFirstRow();
  void SelectLastRow();
  // Marks the tree's changes of a scope as the program's own.
  class TreeByProgram {
   public:
    explicit TreeByProgram(bool &flag) : m_flag(flag), m_before(flag) { m_flag = true; }
    ~TreeByProgram() { m_flag = m_before; }
    TreeByProgram(const TreeByProgram &) = delete;
    TreeByProgram &operator=(const TreeByProgram &) = delete;

   private:
    bool &m_flag;
    bool m_before;
  };
  void ShowCountText();

  void OnInit(wxInitDialogEvent &event);
  void OnTreCertificatesBusyVeto(wxTreeEvent &event);
  void OnTreCertificatesSelChanged(wxTreeEvent &event);
  void OnBtnViewClick(wxCommandEvent &event);
  void OnBtnExportClick(wxCommandEvent &event);
  void OnBtnSetAsDefaultClick(wxCommandEvent &event);
  void OnBtnImportClick(wxCommandEvent &event);
  void OnBtnDeleteClick(wxCommandEvent &event);
  void OnBtnDeleteAllClick(wxCommandEvent &event);

  // Import: the file chosen with polling paused; the password of a PFX/P12 file.
  ImportFileChoice AskImportFile();
  using SecretText = std::shared_ptr<wxString>;   // wiped when the last holder goes
  SecretText AskCertificatePassword(const wxString &cancelledText);
  void StartImport(const ImportFileChoice &choice, SecretText password);
  // Deletion: the plan's steps on a worker, then the list refreshed, also after a failure.
  void StartDeletion(DeletionPlan plan, const CertificateDeletionTexts &texts);
  void ForgetTreeRows();
  void ForgetSelection();

  // Export: the file chosen, polling resumed; empty when cancelled.
  wxString AskExportPath(const wxString &subject);
  std::vector<std::uint8_t> ReadCertificateValue(std::int32_t index, const wxString &failureText,
                                                 bool emptyIsInvalid);
  // The set-as-default worker: marks, clears, restores on failure; the text to show.
  wxString MoveDefaultMark(std::int32_t chosen);

  FileChooser m_chooseFile;
  ImportFileChooser m_chooseImportFile;
  bool m_bTreeByProgram = false;
  CertificateList m_lists;
  wxTreeCtrl *m_treCertificates = nullptr;
  wxButton *m_btnView = nullptr;
  wxButton *m_btnExport = nullptr;
  wxButton *m_btnImport = nullptr;
  wxButton *m_btnDelete = nullptr;
  wxButton *m_btnDeleteAll = nullptr;
  wxButton *m_btnSetAsDefault = nullptr;
  wxSizer *m_firstRow = nullptr;
  wxSizer *m_secondRow = nullptr;
};
