// The certificate manager's layout, its tree of certificates and keys, the selection rules
// and the opening search.
#include "app/managers/certificate_manager_dlg.h"

#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/treectrl.h>

#include "app/managers/certificate_names.h"
#include "app/managers/certificate_rows.h"
#include "resources/resources.h"
#include "token/messages.h"

// The numbers come from wxNewId while static objects are initialised, so they may differ from one
// build to the next and must not be stored or compared with literals. Creating a control and
// binding its events must name the same constant.
const long CertificateManagerDlg::ID_CBX_SLOT_LIST = wxNewId();
const long CertificateManagerDlg::ID_TRE_CERTIFICATES = wxNewId();
const long CertificateManagerDlg::ID_BTN_VIEW = wxNewId();
const long CertificateManagerDlg::ID_BTN_EXPORT = wxNewId();
const long CertificateManagerDlg::ID_BTN_IMPORT = wxNewId();
const long CertificateManagerDlg::ID_BTN_DELETE = wxNewId();
const long CertificateManagerDlg::ID_BTN_DELETE_ALL = wxNewId();
const long CertificateManagerDlg::ID_BTN_SET_AS_DEFAULT = wxNewId();
const long CertificateManagerDlg::ID_BTN_NON_WIN_VIEW = wxNewId();
const long CertificateManagerDlg::ID_BTN_NON_WIN_EXPORT = wxNewId();
const long CertificateManagerDlg::ID_BTN_NON_WIN_IMPORT = wxNewId();
const long CertificateManagerDlg::ID_BTN_NON_WIN_DELETE = wxNewId();
const long CertificateManagerDlg::ID_BTN_NON_WIN_DELETE_ALL = wxNewId();
const long CertificateManagerDlg::ID_STATICLINE1 = wxNewId();
const long CertificateManagerDlg::ID_STATICTEXT1 = wxNewId();

namespace {

// What a top-level row stands for, kept by the tree with the row.
class CertificateRowData : public wxTreeItemData {
 public:
  // Holds a copy of the ref, because the row list that FillTree walks is a temporary and ends with
  // its loop.
  explicit CertificateRowData(CertificateRowRef ref) : m_ref(ref) {}
  const CertificateRowRef &Ref() const { return m_ref; }

 private:
  CertificateRowRef m_ref;
};

}  // namespace

CertificateManagerDlg::CertificateManagerDlg(ManagerHost *parent, wxWindowID id,
                                             const wxString &name, MainPollingThread *polling,
                                             VELDACryptoki *cryptoki, SlotTreeItem slot,
                                             wxStatusBar *statusBar)
    : ObjectManagerDlg(parent, id, name, polling, cryptoki, std::move(slot), statusBar,
                       wxString::Format("%s - %s", _("Certificate Manager"), "TAVLEN")) {
  // CreateControls has to come first: EnableControls dereferences the buttons and the tree, and
  // the lines below it use both button rows.
  CreateControls();
  ConnectEvents();
  EnableControls(false);
  m_secondRow->ShowItems(false);
  for (wxButton *hidden : {m_btnImport, m_btnDelete, m_btnDeleteAll}) hidden->Hide();
  m_firstRow->Layout();
  // Each row is appended below this root, and it has to exist before the first refresh asks for
  // its children. The tree style hides it.
  m_treCertificates->AddRoot(wxEmptyString);
  auto *images = new wxImageList(16, 16, true);
  // The position in this list is the image number of a row, so the order has to agree with
  // kImageCertificate and kImageKey. IsCertificateSelected and EnableControls tell certificates
  // from keys by that number, so a swap would change behaviour as well as looks.
  images->Add(LoadIconResource("IDR_CRYPTO_CERTIFICATE"));
  images->Add(LoadIconResource("IDR_CRYPTO_KEY"));
  // AssignImageList hands the list to the tree, which deletes it; SetImageList would leave that to
  // the dialog.
  m_treCertificates->AssignImageList(images);
  ShowInfoText(wxEmptyString);
  FinishLayout();
}

void CertificateManagerDlg::CreateControls() {
  wxBoxSizer *sizer = MainSizer();
  sizer->Add(kMinimumWidth, 5);
  sizer->Add(CreateSlotLine(), 0, wxEXPAND | wxALL, 5);
  auto *items = new wxStaticBoxSizer(wxVERTICAL, this, _("Items"));
  // The parent is the static box, not the dialog. Tree events are command events and travel up
  // through the parents, so the Bind calls on the dialog still receive them.
  m_treCertificates = new wxTreeCtrl(items->GetStaticBox(), ID_TRE_CERTIFICATES,
                                     wxDefaultPosition, wxSize(-1, kItemsHeight),
                                     wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT |
                                         wxTR_SINGLE,
                                     wxDefaultValidator, "ID_TRE_CERTIFICATES");
  items->Add(m_treCertificates, 1, wxEXPAND | wxALL, 3);
  // Proportion 1, against 0 for the other lines, gives the extra height of a resized dialog to the
  // tree.
  sizer->Add(items, 1, wxEXPAND | wxALL, 5);
  m_firstRow = CreateFirstButtonRow();
  sizer->Add(m_firstRow, 0, wxEXPAND | wxALL, 5);
  m_secondRow = CreateSecondButtonRow();
  sizer->Add(m_secondRow, 0, wxEXPAND | wxALL, 5);
  sizer->Add(CreateInfoLine(ID_STATICLINE1, ID_STATICTEXT1,
                            _("There is no certificate found in the token.")),
             0, wxEXPAND);
}

wxSizer *CertificateManagerDlg::CreateFirstButtonRow() {
  auto *row = new wxFlexGridSizer(1, 6, 0, 0);
  const auto add = [&](long id, const wxString &label, const char *name, bool last) {
    auto *button = new wxButton(this, id, label, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, name);
    row->Add(button, 1, wxEXPAND | wxLEFT | (last ? wxRIGHT : 0), 5);
    return button;
  };
  // All columns grow alike, so the buttons share the extra width. The count has to match the
  // grid's six columns and the add calls below.
  for (int column = 0; column < 6; ++column) row->AddGrowableCol(column);
  m_btnView = add(ID_BTN_VIEW, _("View"), "ID_BTN_VIEW", false);
  m_btnExport = add(ID_BTN_EXPORT, _("Export"), "ID_BTN_EXPORT", false);
  m_btnImport = add(ID_BTN_IMPORT, _("Import"), "ID_BTN_IMPORT", false);
  m_btnDelete = add(ID_BTN_DELETE, _("Delete"), "ID_BTN_", false);
  m_btnDeleteAll = add(ID_BTN_DELETE_ALL, _("Delete All"), "ID_BTN_DELETE_ALL", false);
  m_btnSetAsDefault = add(ID_BTN_SET_AS_DEFAULT, _("Set as Default"), "ID_BTN_SET_AS_DEFAULT", true);
  return row;
}

wxSizer *CertificateManagerDlg::CreateSecondButtonRow() {
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  // These buttons are not kept in members, so EnableControls does not reach them; the constructor
  // hides them through their sizer.
  const std::pair<long, wxString> buttons[] = {
      {ID_BTN_NON_WIN_VIEW, _("View")},     {ID_BTN_NON_WIN_EXPORT, _("Export")},
      {ID_BTN_NON_WIN_IMPORT, _("Import")}, {ID_BTN_NON_WIN_DELETE, _("Delete")},
      {ID_BTN_NON_WIN_DELETE_ALL, _("Delete All")}};
  for (const auto &[id, label] : buttons) row->Add(new wxButton(this, id, label), 0, wxALL, 2);
  return row;
}

void CertificateManagerDlg::ConnectEvents() {
  // The three events bound to the veto handler are sent before the change and can still be
  // refused. The selection-changed event comes after it and can only be reacted to.
  Bind(wxEVT_TREE_ITEM_COLLAPSING, &CertificateManagerDlg::OnTreCertificatesBusyVeto, this,
       ID_TRE_CERTIFICATES);
  Bind(wxEVT_TREE_ITEM_EXPANDING, &CertificateManagerDlg::OnTreCertificatesBusyVeto, this,
       ID_TRE_CERTIFICATES);
  Bind(wxEVT_TREE_SEL_CHANGING, &CertificateManagerDlg::OnTreCertificatesBusyVeto, this,
       ID_TRE_CERTIFICATES);
  Bind(wxEVT_TREE_SEL_CHANGED, &CertificateManagerDlg::OnTreCertificatesSelChanged, this,
       ID_TRE_CERTIFICATES);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnViewClick, this, ID_BTN_VIEW);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnExportClick, this, ID_BTN_EXPORT);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnImportClick, this, ID_BTN_IMPORT);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnDeleteClick, this, ID_BTN_DELETE);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnDeleteAllClick, this, ID_BTN_DELETE_ALL);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnSetAsDefaultClick, this, ID_BTN_SET_AS_DEFAULT);
  // The second row reaches the first row's handlers of the same names.
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnViewClick, this, ID_BTN_NON_WIN_VIEW);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnExportClick, this, ID_BTN_NON_WIN_EXPORT);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnImportClick, this, ID_BTN_NON_WIN_IMPORT);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnDeleteClick, this, ID_BTN_NON_WIN_DELETE);
  Bind(wxEVT_BUTTON, &CertificateManagerDlg::OnBtnDeleteAllClick, this, ID_BTN_NON_WIN_DELETE_ALL);
  // The init event is sent when the dialog is about to be shown, so a binding made during
  // construction is in time to start the first load.
  Bind(wxEVT_INIT_DIALOG, &CertificateManagerDlg::OnInit, this);
}

// Rows go before the lists are reloaded, so no row is left pointing at replaced data. After a
// failed load m_lists may be partly filled while the tree is empty. Buttons are not updated here:
// the caller selects a row and calls EnableControls, as OnInit does.
CK_RV CertificateManagerDlg::RefreshCertificateList() {
  const TreeByProgram byProgram(m_bTreeByProgram);
  ForgetSelection();
  m_treCertificates->DeleteChildren(m_treCertificates->GetRootItem());
  const CK_RV rv = m_lists.Load(Cryptoki(), Session());
  if (rv != CKR_OK) return rv;
  FillTree();
  return CKR_OK;
}

void CertificateManagerDlg::ForgetSelection() {
  // The guard puts back the value it found, not false. Called from RefreshCertificateList it finds
  // true and leaves true, so the rest of the rebuild still counts as the program's own.
  const TreeByProgram byProgram(m_bTreeByProgram);
  m_treCertificates->UnselectAll();
}

// Clears lists and tree together, so that no row outlives the entry its position stands for. The
// root stays for the next fill.
void CertificateManagerDlg::ForgetTreeRows() {
  const TreeByProgram byProgram(m_bTreeByProgram);
  m_lists.Clear();
  ForgetSelection();
  m_treCertificates->DeleteChildren(m_treCertificates->GetRootItem());
}

// Row order matters: SelectedCertificate uses a top-level position as an index into
// Certificates(), so certificate rows must come first and in list order. With two certificates and
// one free key, positions 0 and 1 are certificates and 2 is the key.
void CertificateManagerDlg::FillTree() {
  const wxTreeItemId root = m_treCertificates->GetRootItem();
  for (const CertificateRow &row : BuildCertificateRows(m_lists)) {
    // The tree takes ownership of the row data and deletes it with the item. The -1 means that a
    // selected row has no image of its own.
    const wxTreeItemId item =
        m_treCertificates->AppendItem(root, row.text, row.image, -1, new CertificateRowData(row.ref));
    for (const wxString &child : row.children) {
      // Key rows under a certificate get no row data, which is how SelectedRow comes to report
      // none for them.
      m_treCertificates->AppendItem(item, child, kImageKey);
    }
  }
  ExpandAllRows();
}

// Expanding raises the event that the busy veto refuses, so the guard is needed for a rebuild that
// runs while the dialog is busy.
void CertificateManagerDlg::ExpandAllRows() {
  const TreeByProgram byProgram(m_bTreeByProgram);
  // ExpandAll starts at the root, which a hidden root ignores here.
  const wxTreeItemId root = m_treCertificates->GetRootItem();
  wxTreeItemIdValue cookie;
  for (wxTreeItemId child = m_treCertificates->GetFirstChild(root, cookie); child.IsOk();
       child = m_treCertificates->GetNextChild(root, cookie)) {
    if (m_treCertificates->ItemHasChildren(child)) m_treCertificates->Expand(child);
  }
}

// Finds the position by walking the top-level rows. For a key under the second certificate, parent
// = true gives 1 and parent = false gives -1. A top-level row with parent = true also gives -1, as
// its parent is the root, which is not among its own children.
std::int32_t CertificateManagerDlg::GetSelectedItemIndex(bool parent) const {
  wxTreeItemId item = SelectedItem();
  if (!item.IsOk()) return -1;
  if (parent) item = m_treCertificates->GetItemParent(item);
  const wxTreeItemId root = m_treCertificates->GetRootItem();
  wxTreeItemIdValue cookie;
  std::int32_t position = 0;
  for (wxTreeItemId child = m_treCertificates->GetFirstChild(root, cookie); child.IsOk();
       child = m_treCertificates->GetNextChild(root, cookie), ++position) {
    if (child == item) return position;
  }
  return -1;
}

bool CertificateManagerDlg::IsCertificateSelected() const {
  const wxTreeItemId item = SelectedItem();
  return item.IsOk() && m_treCertificates->GetItemImage(item) == kImageCertificate;
}

wxTreeItemId CertificateManagerDlg::SelectedItem() const {
  // With nothing selected the tree selects its hidden root at its next idle time.
  const wxTreeItemId item = m_treCertificates->GetSelection();
  // Turning the root into an invalid item lets callers test IsOk() alone; otherwise the hidden
  // root would pass for a selected row.
  return item == m_treCertificates->GetRootItem() ? wxTreeItemId() : item;
}

std::optional<CertificateRowRef> CertificateManagerDlg::SelectedRow() const {
  const wxTreeItemId item = SelectedItem();
  if (!item.IsOk()) return std::nullopt;
  // A row without data yields a null pointer from the cast, so it ends in the same empty result as
  // a row with data of another type.
  const auto *data = dynamic_cast<const CertificateRowData *>(m_treCertificates->GetItemData(item));
  if (!data) return std::nullopt;
  return data->Ref();
}

// A result other than -1 has been checked against the current list, so callers may index
// Certificates() with it directly.
std::int32_t CertificateManagerDlg::SelectedCertificate() const {
  if (!IsCertificateSelected()) return -1;
  const std::int32_t index = GetSelectedItemIndex(false);
  if (index < 0 || static_cast<std::size_t>(index) >= m_lists.Certificates().size()) return -1;
  return index;
}

// Starts from everything off and then switches on what the selection permits, so nothing lingers
// from the row selected before. An empty tree permits Import alone; rows without a selection
// permit no button. Call it after each change of rows or selection, since it reads both from the
// tree.
void CertificateManagerDlg::EnableControls(bool enable) {
  for (wxButton *button : {m_btnView, m_btnExport, m_btnImport, m_btnDelete, m_btnDeleteAll,
                           m_btnSetAsDefault}) {
    button->Disable();
  }
  m_treCertificates->Enable(enable);
  if (!enable) return;
  const wxTreeItemId root = m_treCertificates->GetRootItem();
  if (m_treCertificates->GetChildrenCount(root, false) == 0) {
    m_btnImport->Enable();
    return;
  }
  const wxTreeItemId item = SelectedItem();
  if (!item.IsOk()) return;
  m_btnImport->Enable();
  m_btnDeleteAll->Enable();
  if (m_treCertificates->GetItemImage(item) == kImageCertificate) {
    m_btnView->Enable();
    m_btnExport->Enable();
    m_btnDelete->Enable();
    const std::int32_t index = SelectedCertificate();
    if (index >= 0) {
      const CertificateInfo &certificate = m_lists.Certificates()[static_cast<std::size_t>(index)];
      // The mark can only be given to a certificate paired with both a private and a public key,
      // and not to one that already carries it.
      m_btnSetAsDefault->Enable(certificate.bHasPrivateKey && certificate.bHasPublicKey &&
                                certificate.bIsDefault == 0);
    }
  } else {
    // Only a key directly below the root, one without a certificate, can be deleted by itself; for
    // a key under a certificate the button stays off.
    m_btnDelete->Enable(m_treCertificates->GetItemParent(item) == root);
  }
}

void CertificateManagerDlg::SelectLastRow() {
  const wxTreeItemId last = m_treCertificates->GetLastChild(m_treCertificates->GetRootItem());
  const TreeByProgram byProgram(m_bTreeByProgram);
  // Selecting raises the changing event, which would be vetoed while busy without the guard above.
  // An empty tree has no last child, and nothing happens.
  if (last.IsOk()) m_treCertificates->SelectItem(last);
}

void CertificateManagerDlg::SelectFirstRow() {
  wxTreeItemIdValue cookie;
  const wxTreeItemId first = m_treCertificates->GetFirstChild(m_treCertificates->GetRootItem(), cookie);
  const TreeByProgram byProgram(m_bTreeByProgram);
  if (first.IsOk()) m_treCertificates->SelectItem(first);
}

// Keys are counted only when there is no certificate. Two certificates with four keys are reported
// as 2 certificates; no certificate, one private and one public key are reported as 2 keys.
void CertificateManagerDlg::ShowCountText() {
  const std::size_t certificates = m_lists.Certificates().size();
  const std::size_t keys = m_lists.PrivateKeys().size() + m_lists.PublicKeys().size();
  wxString text;
  if (certificates == 1) {
    text = _("There is only 1 certificate found in the token.");
  } else if (certificates > 1) {
    // The cast is needed because %d expects an int, and size_t may be wider.
    text = wxString::Format(_("There are %d certificates found in the token."), static_cast<int>(certificates));
  } else if (keys == 1) {
    text = _("There is only 1 key found in the token.");
  } else if (keys > 1) {
    text = wxString::Format(_("There are %d keys found in the token."), static_cast<int>(keys));
  } else {
    text = _("There is no certificate found in the token.");
  }
  ShowInfoText(text);
}

void CertificateManagerDlg::OnInit(wxInitDialogEvent &event) {
  // Skip lets the dialog's standard initialisation run as well.
  event.Skip();
  if (MainWindow()) MainWindow()->Disable();
  SetStatusField(_("Loading Certificate Manager . . ."));
  EnableControls(false);
  ShowInfoText(_("Searching for certificates . . ."));
  PausePoll();
  const CK_RV rv = RefreshCertificateList();
  // Polling resumes before the result is examined, so the failure path below cannot leave it
  // paused.
  ResumePoll();
  if (rv != CKR_OK) {
    SetStatusField(_("Certificate Manager is currently active . . ."));
    const wxString text = GetCryptokiErrorMessage(rv, _("Failed to load certificates."));
    ShowInfoText(text);
    // A lost login ends the manager as an action's does, once its modal loop runs (the
    // dialog is initialised before it starts); any other failure stays shown.
    if (text.Contains(_("Token has been automatically logged out."))) {
      // By the time the queued call runs the dialog may no longer be modal, and EndModal is valid
      // only for a modal one. The test above compares translated text, so its wording must stay
      // the same as in the message it looks for.
      CallAfter([this] {
        if (IsModal()) EndModal(wxID_ABORT);
      });
    }
    // Leaves the buttons and the tree disabled, as set before the search.
    return;
  }
  // The selection comes before EnableControls, which derives the button states from it.
  SelectFirstRow();
  EnableControls(true);
  ShowCountText();
  SetStatusField(_("Certificate Manager is currently active . . ."));
}

// Refusing a selection change here also means that no changed event follows, so the buttons keep
// matching the row still selected.
void CertificateManagerDlg::OnTreCertificatesBusyVeto(wxTreeEvent &event) {
  // While busy the user may not change the tree; the program's own rebuild may.
  if (IsBusy() && !m_bTreeByProgram) event.Veto();
}

// A selection made while busy leaves the buttons alone, so whoever ends the work has to call
// EnableControls(true). Losing the selection is ignored too.
void CertificateManagerDlg::OnTreCertificatesSelChanged(wxTreeEvent &) {
  if (!IsBusy() && SelectedItem().IsOk()) EnableControls(true);
}

wxString CertificateManagerDlg::DefaultExportName(const wxString &subject) {
  // A subject "A/B" becomes "A B.cer".
  return MakeSafeFileName(subject, ".cer");
}
