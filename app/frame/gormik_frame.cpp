// Construction of the main window: layout, menus, status bar and event wiring.
#include "app/frame/gormik_frame.h"

#include <wx/button.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>

#include "app/frame/dialog_closer.h"
#include "app/widgets/full_text_status_bar.h"
#include "app/frame/initialization_thread.h"
#include "app/settings/propagation_control.h"
#include "app/settings/settings_thread.h"
#include "app/widgets/my_system_tray_icon.h"
#include "resources/resources.h"
#include "settings/gormik_settings.h"

// The ids are drawn at run time, so their values are not fixed and they cannot serve as case
// labels. Static initialisers in other source files must not rely on them, as the order between
// files is undefined. The windows also get the constant's name as a string, which does stay fixed
// and can be used to find them.
const long GORMIKFrame::ID_PNL_MAIN = wxNewId();
const long GORMIKFrame::ID_TRE_SLOT_LIST = wxNewId();
const long GORMIKFrame::ID_LST_SLOT_TOKEN_INFO = wxNewId();
const long GORMIKFrame::ID_BTN_INITIALIZE_TOKEN = wxNewId();
const long GORMIKFrame::ID_BTN_LOGIN = wxNewId();
const long GORMIKFrame::ID_BTN_CHANGE_USER_PIN = wxNewId();
const long GORMIKFrame::ID_BTN_RENAME_TOKEN = wxNewId();
const long GORMIKFrame::ID_BTN_UNLOCK_USER_PIN = wxNewId();
const long GORMIKFrame::ID_BTN_CHANGE_SO_PIN = wxNewId();
const long GORMIKFrame::ID_STA_MAIN = wxNewId();
const long GORMIKFrame::ID_MNU_SAVE_DETAILS = wxNewId();
const long GORMIKFrame::ID_MNU_EXIT = wxNewId();
const long GORMIKFrame::ID_MNU_CERTIFICATE_MANAGER = wxNewId();
const long GORMIKFrame::ID_MNU_DATA_OBJECT_MANAGER = wxNewId();
const long GORMIKFrame::ID_MNU_SECRET_KEY_MANAGER = wxNewId();
const long GORMIKFrame::ID_MNU_SETTINGS = wxNewId();
const long GORMIKFrame::ID_MNU_LANGUAGE = wxNewId();
const long GORMIKFrame::ID_MNU_ENGLISH = wxNewId();
const long GORMIKFrame::ID_MNU_PORTUGUESE = wxNewId();
const long GORMIKFrame::ID_MNU_BULGARIAN = wxNewId();
const long GORMIKFrame::ID_MNU_SPANISH = wxNewId();
const long GORMIKFrame::ID_MNU_HELP_TOPICS = wxNewId();
const long GORMIKFrame::ID_MNU_ABOUT = wxNewId();

// Only minimising goes through the static table; the other handlers are bound in ConnectEvents.
wxBEGIN_EVENT_TABLE(GORMIKFrame, wxFrame)
  EVT_ICONIZE(GORMIKFrame::OnIconize)
wxEND_EVENT_TABLE()

namespace {

// Both sizes are in pixels and act as spacers in the layout of CreateControls: the content can be
// larger than this, but never smaller.
constexpr int kMinimumWidth = 712;
constexpr int kButtonColumnHeight = 460;
// Without wxRESIZE_BORDER and wxMAXIMIZE_BOX the user cannot resize the window; its size comes
// from the sizers.
constexpr long kFrameStyle = wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX;

// An icon that cannot be loaded gives an invalid bitmap rather than an error, so a caller that
// needs a picture has to test IsOk.
wxBitmap IconBitmap(const wxString &name) {
  const wxIcon icon = LoadIconResource(name.c_str());
  wxBitmap bitmap;
  if (icon.IsOk()) bitmap.CopyFromIcon(icon);
  return bitmap;
}

}  // namespace

// The window is assembled in a fixed order: controls, menus, status bar, then the bound handlers,
// so that size and selection events raised while building do not reach handlers whose controls are
// still null. m_propagation refers to m_certProp, which therefore has to stay declared before it
// in the class.
GORMIKFrame::GORMIKFrame(wxWindow *parent, VELDACryptoki *cryptoki, GORMIKSettings *settings)
    : wxFrame(parent, wxID_ANY, _("GORMIK"), wxDefaultPosition, wxDefaultSize, kFrameStyle,
              "wxID_ANY"),
      m_pCryptoki(cryptoki),
      m_pSettings(settings),
      m_propagation(std::make_unique<LaunchedPropagationControl>(m_certProp)),
      m_strDetailsLabels(DetailsLabels()),
      m_modalDialogs(std::make_unique<ModalDialogStack>()) {
  // The worker reaches the window only through queued calls, which die with the window.
  m_settingsThread = std::make_unique<SettingsThread>(
      *m_pSettings, *m_propagation,
      [this](const wxString &message) { CallAfter([this, message] { ReportSettingsProblem(message); }); });
  ResetSlotItems();
  // Replaces the translated title given to the base class; this one is the same in every language.
  SetTitle("TAVLEN");
  SetIcon(LoadIconResource("IDR_APP_ICON"));
  CreateControls();
  CreateMenus();
  CreateStatus();
  ConnectEvents();
  // Comes last because the icon gets this window as its owner and may call back into it, which
  // needs the finished window.
  m_pTrayIcon = std::make_unique<MySystemTrayIcon>(this);
}

// The order is spelled out because the implicit one would not do. Members are destroyed in reverse
// order of declaration, and the poller is declared before the slot records, so it would outlive
// them. The poller also calls virtual methods of this object, which must still be a complete
// GORMIKFrame at that time. The child controls go later, in the base class destructor.
GORMIKFrame::~GORMIKFrame() {
  m_pThrInitialization.reset();   // a running initialisation ends first; it is never cut off
  // A settings pass that still runs uses the store and the launch record: it ends first.
  m_settingsThread.reset();
  PausePoll();
  StopPolling();
  m_pSlotIdList.clear();
  m_pTrayIcon.reset();   // leaves the notification area
}

// Nests the sizers: the frame holds one panel, the panel a column of rows, and the main row the
// slot column beside the button column. The slot column has proportion 1 and takes the width the
// buttons leave over.
void GORMIKFrame::CreateControls() {
  auto *panel = new wxPanel(this, ID_PNL_MAIN, wxDefaultPosition, wxDefaultSize,
                            wxTAB_TRAVERSAL, "ID_PNL_MAIN");
  auto *rows = new wxBoxSizer(wxVERTICAL);
  // An empty row without height that keeps the panel at least 712 pixels wide.
  rows->Add(kMinimumWidth, 0);
  auto *columns = new wxBoxSizer(wxHORIZONTAL);
  columns->Add(CreateSlotColumn(panel), 1, wxEXPAND | wxALL, 5);
  // An item without width that keeps the row at least 460 pixels high, even when the visible
  // buttons need less.
  columns->Add(0, kButtonColumnHeight);
  columns->Add(CreateButtonColumn(panel), 0, wxEXPAND | wxALL, 5);
  rows->Add(columns, 1, wxEXPAND);
  panel->SetSizer(rows);

  auto *frameSizer = new wxBoxSizer(wxVERTICAL);
  frameSizer->Add(panel, 1, wxEXPAND);
  SetSizer(frameSizer);
  // Fit and SetSizeHints measure the finished layout, so controls added after this point would not
  // be counted in the window size or its minimum.
  frameSizer->Fit(this);
  frameSizer->SetSizeHints(this);
  Center(wxBOTH);
}

wxSizer *GORMIKFrame::CreateSlotColumn(wxWindow *panel) {
  auto *column = new wxBoxSizer(wxVERTICAL);

  auto *slotBox = new wxStaticBoxSizer(wxVERTICAL, panel, _("Slot List"));
  // The control is a child of the static box, not of the panel, as wxWidgets expects for windows
  // laid out inside a wxStaticBoxSizer. The list and the buttons follow the same rule.
  m_treSlotList = new wxTreeCtrl(slotBox->GetStaticBox(), ID_TRE_SLOT_LIST, wxDefaultPosition,
                                 wxDefaultSize,
                                 wxTR_HIDE_ROOT | wxTR_LINES_AT_ROOT | wxTR_HAS_BUTTONS |
                                     wxTR_SINGLE,
                                 wxDefaultValidator, "ID_TRE_SLOT_LIST");
  m_treSlotList->SetMinSize(wxSize(-1, 100));
  m_treSlotList->SetBackgroundColour(*wxWHITE);
  auto *images = new wxImageList(16, 16, true);
  // The position in this list is the image index a tree item uses: 0 no card, 1 card present, 2
  // unknown, 3 error. Reordering the names would change the picture of each state.
  for (const char *name : {"IDR_SLOT_NO_CARD_PRESENT", "IDR_SLOT_CARD_PRESENT",
                           "IDR_SLOT_UNKNOWN", "IDR_SLOT_ERROR"}) {
    images->Add(LoadIconResource(name));
  }
  // Assign, unlike SetImageList, makes the tree the owner that deletes the list.
  m_treSlotList->AssignImageList(images);
  // wxTR_HIDE_ROOT hides this item, so its children look like top-level entries. It has to exist
  // before slots can be added under it.
  m_treSlotList->AddRoot(wxEmptyString);
  slotBox->Add(m_treSlotList, 1, wxEXPAND | wxALL, 5);
  // Proportion 1 here and 0 for the information box below: spare height goes to the tree, while
  // the list keeps its minimum of 292 pixels.
  column->Add(slotBox, 1, wxEXPAND);

  auto *infoBox = new wxStaticBoxSizer(wxVERTICAL, panel, _("Slot and Token Information"));
  m_lstSlotTokenInfo = new wxListCtrl(infoBox->GetStaticBox(), ID_LST_SLOT_TOKEN_INFO,
                                      wxDefaultPosition, wxDefaultSize,
                                      wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES,
                                      wxDefaultValidator, "ID_LST_SLOT_TOKEN_INFO");
  m_lstSlotTokenInfo->SetMinSize(wxSize(-1, 292));
  m_lstSlotTokenInfo->SetBackgroundColour(*wxWHITE);
  // The order fixes the column numbers: 0 holds the labels, 1 the values.
  m_lstSlotTokenInfo->AppendColumn(_("Details"));
  m_lstSlotTokenInfo->AppendColumn(_("Value"));
  infoBox->Add(m_lstSlotTokenInfo, 1, wxEXPAND | wxALL, 5);
  column->Add(infoBox, 0, wxEXPAND);
  return column;
}

// Builds the six token buttons as children of one untitled static box. Their order in the loop
// below is their order on screen, from top to bottom.
wxSizer *GORMIKFrame::CreateButtonColumn(wxWindow *panel) {
  auto *box = new wxStaticBoxSizer(wxVERTICAL, panel, wxEmptyString);
  wxWindow *parent = box->GetStaticBox();
  m_btnInitializeToken = CreateTokenButton(parent, ID_BTN_INITIALIZE_TOKEN,
                                           "ID_BTN_INITIALIZE_TOKEN", _("Re-initialize Token"),
                                           nullptr);
  m_btnLogin = CreateTokenButton(parent, ID_BTN_LOGIN, "ID_BTN_LOGIN", _("Login"),
                                 "IDR_BTN_LOGIN");
  m_btnChangeUserPin = CreateTokenButton(parent, ID_BTN_CHANGE_USER_PIN,
                                         "ID_BTN_CHANGE_USER_PIN", _("Change User PIN"),
                                         "IDR_BTN_CHANGE_USER_PIN");
  m_btnRenameToken = CreateTokenButton(parent, ID_BTN_RENAME_TOKEN, "ID_BTN_RENAME_TOKEN",
                                       _("Rename Token"), "IDR_BTN_RENAME_TOKEN");
  m_btnUnlockUserPin = CreateTokenButton(parent, ID_BTN_UNLOCK_USER_PIN,
                                         "ID_BTN_UNLOCK_USER_PIN", _("Unlock User PIN"),
                                         "IDR_BTN_UNLOCK_USER_PIN");
  m_btnChangeSoPin = CreateTokenButton(parent, ID_BTN_CHANGE_SO_PIN, "ID_BTN_CHANGE_SO_PIN",
                                       _("Change SO PIN"), nullptr);
  for (wxButton *button : {m_btnInitializeToken, m_btnLogin, m_btnChangeUserPin,
                           m_btnRenameToken, m_btnUnlockUserPin, m_btnChangeSoPin}) {
    box->Add(button, 0, wxEXPAND | wxALL, 5);
  }
  // Built and connected, but nothing offers them to the user.
  m_btnInitializeToken->Hide();
  m_btnChangeSoPin->Hide();
  return box;
}

// Makes a button that starts disabled, so it stays unusable until the window's code enables it for
// a suitable slot. `icon` is the base name of three resources and may be null for a button with
// text only.
wxButton *GORMIKFrame::CreateTokenButton(wxWindow *parent, long id, const char *name,
                                         const wxString &label, const char *icon) {
  auto *button = new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, name);
  button->SetFont(wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD));
  if (icon) {
    const wxString base(icon);
    // For "IDR_BTN_LOGIN" this loads that icon for the normal state, "IDR_BTN_LOGIN_HOVER" for the
    // mouse over the button and "IDR_BTN_LOGIN_DISABLED" for the greyed state. A new button with
    // an icon needs all three resources.
    button->SetBitmap(IconBitmap(base));
    button->SetBitmapCurrent(IconBitmap(base + "_HOVER"));
    button->SetBitmapDisabled(IconBitmap(base + "_DISABLED"));
    button->SetBitmapPosition(wxLEFT);
  }
  button->Disable();
  return button;
}

// The menu bar owns the menus appended to it and the frame owns the bar, so the m_mnu pointers are
// only borrowed and are never deleted here.
void GORMIKFrame::CreateMenus() {
  auto *menuBar = new wxMenuBar();

  m_mnuFile = new wxMenu();
  // This entry and the three managers start disabled, like the token buttons, because no slot is
  // selected yet.
  m_mnuFile->Append(ID_MNU_SAVE_DETAILS, _("Save Details"))->Enable(false);
  m_mnuFile->AppendSeparator();
  m_mnuFile->Append(ID_MNU_EXIT, _("Exit"));
  menuBar->Append(m_mnuFile, _("File"));

  m_mnuActions = new wxMenu();
  m_mnuActions->Append(ID_MNU_CERTIFICATE_MANAGER, _("Certificate Manager"))->Enable(false);
  m_mnuActions->Append(ID_MNU_DATA_OBJECT_MANAGER, _("Data Object Manager"))->Enable(false);
  m_mnuActions->Append(ID_MNU_SECRET_KEY_MANAGER, _("Secret Key Manager"))->Enable(false);
  menuBar->Append(m_mnuActions, _("Actions"));

  m_mnuOptions = new wxMenu();
  m_mnuOptions->Append(ID_MNU_SETTINGS, _("Settings"));
  m_mnuOptions->AppendSeparator();
  m_mnuLanguage = new wxMenu();
  // Check items do not exclude each other as radio items would: the toolkit toggles the clicked
  // one and leaves the others alone, so keeping a single tick is up to the window's code.
  m_mnuLanguage->AppendCheckItem(ID_MNU_ENGLISH, _("English"));
  m_mnuLanguage->AppendCheckItem(ID_MNU_PORTUGUESE, _("Portuguese (BR)"));
  m_mnuLanguage->AppendCheckItem(ID_MNU_BULGARIAN, _("Bulgarian"));
  m_mnuLanguage->AppendCheckItem(ID_MNU_SPANISH, _("Spanish"));
  m_mnuOptions->Append(ID_MNU_LANGUAGE, _("Language"), m_mnuLanguage);
  menuBar->Append(m_mnuOptions, _("Options"));
  // Comes after the four language items have been appended, since it works on the finished menu.
  PrepareLanguageMenu();

  m_mnuHelp = new wxMenu();
  m_mnuHelp->Append(ID_MNU_HELP_TOPICS, _("Help Topics"));
  m_mnuHelp->AppendSeparator();
  m_mnuHelp->Append(ID_MNU_ABOUT, _("About..."));
  menuBar->Append(m_mnuHelp, _("Help"));

  SetMenuBar(menuBar);
}

void GORMIKFrame::CreateStatus() {
  m_staMain = new FullTextStatusBar(this, ID_STA_MAIN, "ID_STA_MAIN");
  m_staMain->SetFieldsCount(2);
  // The bar is created directly and not through CreateStatusBar, so the frame must be told about
  // it to place it and keep it at the bottom.
  SetStatusBar(m_staMain);
  // A positive width is in pixels, a negative one a share of the rest: field 0 is a sliver of 1
  // pixel and field 1 takes all remaining room, so readable text belongs in field 1. Both arrays
  // must have as many entries as SetFieldsCount was given.
  const int widths[] = {1, -1};
  const int styles[] = {wxSB_FLAT, wxSB_FLAT};
  m_staMain->SetStatusWidths(2, widths);
  m_staMain->SetStatusStyles(2, styles);
}

// Binds on the frame, not on the controls: command events climb from a control through its parents
// up to here, and the id picks the source.
void GORMIKFrame::ConnectEvents() {
  Bind(wxEVT_TREE_SEL_CHANGED, &GORMIKFrame::OnTreSlotListSelectionChanged, this,
       ID_TRE_SLOT_LIST);
  // CHANGING arrives before the selection moves and can be vetoed; CHANGED arrives once it has
  // moved.
  Bind(wxEVT_TREE_SEL_CHANGING, &GORMIKFrame::OnTreSlotListSelectionChanging, this,
       ID_TRE_SLOT_LIST);
  Bind(wxEVT_LIST_COL_BEGIN_DRAG, &GORMIKFrame::OnLstSlotTokenInfoColumnBeginDrag, this,
       ID_LST_SLOT_TOKEN_INFO);
  Bind(wxEVT_LIST_COL_DRAGGING, &GORMIKFrame::OnLstSlotTokenInfoColumnDragging, this,
       ID_LST_SLOT_TOKEN_INFO);
  Bind(wxEVT_BUTTON, &GORMIKFrame::OnBtnInitializeTokenClick, this, ID_BTN_INITIALIZE_TOKEN);
  Bind(wxEVT_BUTTON, &GORMIKFrame::OnBtnLoginClick, this, ID_BTN_LOGIN);
  Bind(wxEVT_BUTTON, &GORMIKFrame::OnBtnChangeUserPinClick, this, ID_BTN_CHANGE_USER_PIN);
  Bind(wxEVT_BUTTON, &GORMIKFrame::OnBtnRenameTokenClick, this, ID_BTN_RENAME_TOKEN);
  Bind(wxEVT_BUTTON, &GORMIKFrame::OnBtnUnlockUserPinClick, this, ID_BTN_UNLOCK_USER_PIN);
  Bind(wxEVT_BUTTON, &GORMIKFrame::OnBtnChangeSoPinClick, this, ID_BTN_CHANGE_SO_PIN);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuSaveDetailsSelect, this, ID_MNU_SAVE_DETAILS);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuExitSelect, this, ID_MNU_EXIT);
  // The three manager commands share one method and differ only in the kind passed: 0
  // certificates, 1 data objects, 2 secret keys.
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { OpenManager(0); }, ID_MNU_CERTIFICATE_MANAGER);
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { OpenManager(1); }, ID_MNU_DATA_OBJECT_MANAGER);
  Bind(wxEVT_MENU, [this](wxCommandEvent &) { OpenManager(2); }, ID_MNU_SECRET_KEY_MANAGER);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuSettingsSelect, this, ID_MNU_SETTINGS);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuEnglishSelect, this, ID_MNU_ENGLISH);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuPortugueseSelect, this, ID_MNU_PORTUGUESE);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuBulgarianSelect, this, ID_MNU_BULGARIAN);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuSpanishSelect, this, ID_MNU_SPANISH);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuHelpTopicsSelect, this, ID_MNU_HELP_TOPICS);
  Bind(wxEVT_MENU, &GORMIKFrame::OnMnuAboutSelect, this, ID_MNU_ABOUT);
  // Close and size events do not climb from child windows, so these two need no id. Bound handlers
  // run before those of the base class: its default close, which destroys the window, and its
  // layout of the content on resizing happen only if the handler here skips the event.
  Bind(wxEVT_CLOSE_WINDOW, &GORMIKFrame::OnClose, this);
  Bind(wxEVT_SIZE, &GORMIKFrame::OnSize, this);
}
