#include "app/dialogs/initialize_token_dlg.h"

#include "app/dialogs/dialog_layout.h"
#include "app/dialogs/initialization_rules.h"
#include "token/random_pin.h"

#include <exception>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

// Filled by position in the two tables below. The members share one type, so a swapped pair still
// compiles and binds a handler or a window name to the wrong control; keep the order here and in
// both tables the same.
struct RoleIds {
  ControlId notebook;
  ControlId defaultPage, defaultLabel, defaultChar, defaultPassword, showCharacters;
  ControlId manualPage, manualLabel, manual, manualCopyLabel, manualCopy, checker;
  ControlId randomPage, randomLabel, random, randomize, randomNote;
};

const ControlId kPnlHeader{wxNewId(), "ID_PNL_HEADER"};
const ControlId kLblHeader{wxNewId(), "ID_LBL_HEADER"};
const ControlId kLbeSlotDesc{wxNewId(), "ID_LBE_SLOT_DESC"};
const ControlId kChkEnableCc{wxNewId(), "ID_CHK_ENABLE_CC"};
const ControlId kLinInit{wxNewId(), "ID_LIN_INIT"};

// Separate ids per role let the constructor bind each role's events to its own handler, although
// CreatePinNotebook builds both notebooks with the same code.
const RoleIds kUserIds{
    {wxNewId(), "ID_NB_USER_PIN"},
    {wxNewId(), "ID_PNL_DEFAULT_USER_PIN"}, {wxNewId(), "ID_LBL_DEFAULT_USER_PIN"},
    {wxNewId(), "ID_TXT_DEFAULT_USER_PIN_CHAR"}, {wxNewId(), "ID_TXT_DEFAULT_USER_PIN"},
    {wxNewId(), "ID_CHK_DEFAULT_USER_PIN"},
    {wxNewId(), "ID_PNL_MANUAL_USER_PIN"}, {wxNewId(), "ID_LBL_MANUAL_USER_PIN"},
    {wxNewId(), "ID_TXT_MANUAL_USER_PIN"}, {wxNewId(), "ID_LBL_MANUAL_USER_PIN_COPY"},
    {wxNewId(), "ID_TXT_MANUAL_USER_PIN_COPY"}, {wxNewId(), "ID_IMG_MANUAL_USER_PIN_CHECKER"},
    {wxNewId(), "ID_PNL_RANDOM_USER_PIN"}, {wxNewId(), "ID_LBL_RANDOM_USER_PIN"},
    {wxNewId(), "ID_TXT_RANDOM_USER_PIN"}, {wxNewId(), "ID_BTN_RANDOMIZE_USER_PIN"},
    {wxNewId(), "ID_LBL_RANDOM_USER_PIN_NOTE"}};

const RoleIds kSoIds{
    {wxNewId(), "ID_NB_SO_PIN"},
    {wxNewId(), "ID_PNL_DEFAULT_SO_PIN"}, {wxNewId(), "ID_LBL_DEFAULT_SO_PIN"},
    {wxNewId(), "ID_TXT_DEFAULT_SO_PIN_CHAR"}, {wxNewId(), "ID_TXT_DEFAULT_SO_PIN"},
    {wxNewId(), "ID_CHK_DEFAULT_SO_PIN"},
    {wxNewId(), "ID_PNL_MANUAL_SO_PIN"}, {wxNewId(), "ID_LBL_MANUAL_SO_PIN"},
    {wxNewId(), "ID_TXT_MANUAL_SO_PIN"}, {wxNewId(), "ID_LBL_MANUAL_SO_PIN_COPY"},
    {wxNewId(), "ID_TXT_MANUAL_SO_PIN_COPY"}, {wxNewId(), "ID_IMG_MANUAL_SO_PIN_CHECKER"},
    {wxNewId(), "ID_PNL_RANDOM_SO_PIN"}, {wxNewId(), "ID_LBL_RANDOM_SO_PIN"},
    {wxNewId(), "ID_TXT_RANDOM_SO_PIN"}, {wxNewId(), "ID_BTN_RANDOMIZE_SO_PIN"},
    {wxNewId(), "ID_LBL_RANDOM_SO_NOTE"}};

const ControlId kLblStatus{wxNewId(), "ID_LBL_STATUS"};
const ControlId kBtnLeft{wxNewId(), "ID_BTN_LEFT"};
const ControlId kBtnRight{wxNewId(), "ID_BTN_RIGHT"};

constexpr int kBorder = 5;
constexpr unsigned long kInitialPinLength = 8;
// Text the two default-value fields are created with. InitPinPages replaces it with the configured
// PIN when the policy uses the default page; otherwise KeepPinPage clears it and removes the page.
constexpr const char kFactoryValue[] = "40971536";
// A policy whose PINs keep coming out equal to the other one gives none.
constexpr int kMaxDraws = 1000;
const wxColour kNoteColour(255, 0, 0);

// A role other than PIN_ROLE_USER gets the SO set, here and in TextsOf.
const RoleIds &IdsOf(std::int32_t role) { return role == PIN_ROLE_USER ? kUserIds : kSoIds; }

struct RoleTexts {
  wxString pin, verify, defaultPage, manualPage, randomPage, note;
};

// Built on each call instead of held in a static table, so the translations follow the language in
// force when the dialog is created.
RoleTexts TextsOf(std::int32_t role)
{
  if (role == PIN_ROLE_USER) {
    return {_("User PIN:"), _("Verify User PIN:"), _("User PIN - Default Value"),
            _("User PIN - Manual Input"), _("User PIN - Randomly Generated"),
            _("Make sure to copy and save this randomly generated User PIN in a safe place.")};
  }
  return {_("SO PIN:"), _("Verify SO PIN:"), _("SO PIN - Default Value"), _("SO PIN - Manual Input"),
          _("SO PIN - Randomly Generated"),
          _("Make sure to copy and save this randomly generated SO PIN in a safe place.")};
}

// Read-only fields tend to be drawn grey, hence the white background. The style argument decides
// whether the text is masked.
wxTextCtrl *ReadOnlyField(wxWindow *parent, ControlId control, long style)
{
  auto *field = new wxTextCtrl(parent, control.id, kFactoryValue, wxDefaultPosition,
                               wxSize(kPinFieldWidth, -1), wxTE_READONLY | style,
                               wxDefaultValidator, control.name);
  field->SetMaxLength(kInitialPinLength);
  field->SetBackgroundColour(*wxWHITE);
  return field;
}

wxStaticText *Label(wxWindow *parent, ControlId control, const wxString &text)
{
  return new wxStaticText(parent, control.id, text, wxDefaultPosition, wxDefaultSize, 0,
                          control.name);
}

}  // namespace

// Controls are created first, then events are bound, then the settings are checked and applied.
// The role records must be filled before CreateControls, which looks up ids and texts by role.
InitializeTokenDlg::InitializeTokenDlg(wxWindow *parent, wxWindowID id, const wxString &name,
                                       const wxString &slotDescription,
                                       const wxString &tokenLabel,
                                       const PinSettings &userSettings,
                                       const PinSettings &soSettings)
    : TokenDialog(parent),
      m_askConfirmation([](const wxString &text, const wxString &caption) {
        // Held in a member, so the question can be answered by another function than a message
        // box. Whatever replaces it must return wxYES for consent.
        return wxMessageBox(text, caption, wxYES_NO | wxICON_WARNING, nullptr);
      })
{
  m_user.role = PIN_ROLE_USER;
  m_user.settings = userSettings;
  m_so.role = PIN_ROLE_SO;
  m_so.settings = soSettings;
  // Settled before CreateControls, which hides the warning header for this variant; the title
  // further down depends on it too.
  m_bReinitialize = IsReinitializeVariant(id, name);

  CreateControls(slotDescription);
  GetSizer()->Fit(this);
  Centre();

  Connect(kChkEnableCc.id, wxEVT_CHECKBOX, wxCommandEventHandler(InitializeTokenDlg::OnEnableClearCard));
  Connect(kUserIds.showCharacters.id, wxEVT_CHECKBOX,
          wxCommandEventHandler(InitializeTokenDlg::OnShowUserPinCharacters));
  Connect(kUserIds.manual.id, wxEVT_TEXT, wxCommandEventHandler(InitializeTokenDlg::OnTxtManualUserPinText));
  Connect(kUserIds.manualCopy.id, wxEVT_TEXT,
          wxCommandEventHandler(InitializeTokenDlg::OnTxtManualUserPinCopyText));
  Connect(kUserIds.randomize.id, wxEVT_BUTTON, wxCommandEventHandler(InitializeTokenDlg::OnRandomizeUserPin));
  Connect(kSoIds.showCharacters.id, wxEVT_CHECKBOX,
          wxCommandEventHandler(InitializeTokenDlg::OnShowSoPinCharacters));
  Connect(kSoIds.manual.id, wxEVT_TEXT, wxCommandEventHandler(InitializeTokenDlg::OnTxtManualSoPinText));
  Connect(kSoIds.manualCopy.id, wxEVT_TEXT,
          wxCommandEventHandler(InitializeTokenDlg::OnTxtManualSoPinCopyText));
  Connect(kSoIds.randomize.id, wxEVT_BUTTON, wxCommandEventHandler(InitializeTokenDlg::OnRandomizeSoPin));
  Connect(kBtnLeft.id, wxEVT_BUTTON, wxCommandEventHandler(InitializeTokenDlg::OnOkClick));
  ConnectCancelAndClose();
  Connect(wxID_ANY, wxEVT_INIT_DIALOG, wxInitDialogEventHandler(InitializeTokenDlg::OnInitDialog));

  TakeCallerIdentity(id, name);
  if (m_bReinitialize) {
    SetTitle(wxString::Format("%s - %s \"%s\"", kProgramName, _("Re-initialize"), tokenLabel));
  } else {
    SetTitle(wxString::Format("%s - %s", kProgramName, _("Initialize Token")));
  }
  // Comes before CheckSettings, which may write a fault into the same line; the other way round
  // would erase it.
  SetStatus(wxEmptyString);

  // The settings are checked before any PIN is drawn from them.
  CheckSettings();
  // The User page is drawn first, while the SO field is still empty. The SO draw then finds the
  // User PIN and avoids it.
  InitPinPages(m_user);
  InitPinPages(m_so);
  KeepPinPage(m_user);
  KeepPinPage(m_so);
  // The notebooks have lost pages and the random note may have been wrapped since the first Fit,
  // so the size is taken again and made the minimum.
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Layout();
  Centre();
}

InitializeTokenDlg::~InitializeTokenDlg()
{
  // Covers the PINs accepted by OK and the default PINs in this dialog's own copies of the
  // settings. The caller's settings are left as they are.
  WipeString(m_strUserPin);
  WipeString(m_strSoPin);
  WipeString(m_user.settings.defaultValue);
  WipeString(m_so.settings.defaultValue);
}

bool InitializeTokenDlg::IsReinitializeVariant(wxWindowID id, const wxString &name) const
{
  // Both must match; the id alone or the name alone gives the plain initialisation dialog.
  return id == kReinitializeId && name == kReinitializeName;
}

void InitializeTokenDlg::CreateControls(const wxString &slotDescription)
{
  auto *rows = new wxBoxSizer(wxVERTICAL);

  m_pnlHeader = HeaderPanel(this, kPnlHeader);
  AddHeaderLabel(m_pnlHeader, kLblHeader,
                 _("The initialization process will irreversibly delete ALL the contents of your card/token."));
  rows->Add(m_pnlHeader, 0, wxALL | wxEXPAND, kBorder);
  // Hidden, not left out, so the pointer stays valid in both variants.
  if (m_bReinitialize) m_pnlHeader->Hide();

  rows->Add(Label(this, kLbeSlotDesc, wxString::Format("[%s]", slotDescription)), 0,
            wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);
  m_chkEnableClearCard = new wxCheckBox(this, kChkEnableCc.id, _("Enable Clear Card after Initialization"),
                                        wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                        kChkEnableCc.name);
  m_chkEnableClearCard->SetValue(true);
  rows->Add(m_chkEnableClearCard, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);
  rows->Add(new wxStaticLine(this, kLinInit.id, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                             kLinInit.name),
            0, wxALL | wxEXPAND, kBorder);

  CreatePinNotebook(this, rows, m_user);
  CreatePinNotebook(this, rows, m_so);

  rows->Add(CreateStatusRow(kLblStatus.id, kLblStatus.name, kBtnLeft.id, kBtnLeft.name, kBtnRight.id,
                            kBtnRight.name, wxEmptyString),
            0, wxEXPAND);
  SetSizer(rows);
}

// Builds all three pages whatever the policy says and stores their controls in the record.
// KeepPinPage later removes the unneeded pages and clears the matching pointers.
void InitializeTokenDlg::CreatePinNotebook(wxWindow *parent, wxSizer *sizer, PinPages &pages)
{
  const RoleIds &ids = IdsOf(pages.role);
  const RoleTexts texts = TextsOf(pages.role);
  pages.notebook = new wxNotebook(parent, ids.notebook.id, wxDefaultPosition, wxDefaultSize, 0,
                                  ids.notebook.name);

  pages.defaultPage = new wxPanel(pages.notebook, ids.defaultPage.id, wxDefaultPosition,
                                  wxDefaultSize, wxTAB_TRAVERSAL, ids.defaultPage.name);
  auto *defaultRow = new wxBoxSizer(wxHORIZONTAL);
  defaultRow->Add(Label(pages.defaultPage, ids.defaultLabel, texts.pin), 0,
                  wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  pages.defaultChar = ReadOnlyField(pages.defaultPage, ids.defaultChar, 0);
  // Starts hidden because the checkbox starts unticked; ShowCharacters keeps the two in step.
  pages.defaultChar->Hide();
  defaultRow->Add(pages.defaultChar, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  pages.defaultPassword = ReadOnlyField(pages.defaultPage, ids.defaultPassword, wxTE_PASSWORD);
  defaultRow->Add(pages.defaultPassword, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  pages.showCharacters = new wxCheckBox(pages.defaultPage, ids.showCharacters.id, _("Show Characters"),
                                        wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                        ids.showCharacters.name);
  pages.showCharacters->SetValue(false);
  defaultRow->Add(pages.showCharacters, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  pages.defaultPage->SetSizer(defaultRow);

  pages.manualPage = new wxPanel(pages.notebook, ids.manualPage.id, wxDefaultPosition,
                                 wxDefaultSize, wxTAB_TRAVERSAL, ids.manualPage.name);
  auto *manualGrid = PinRowGrid();
  manualGrid->Add(RightAlignedLabel(pages.manualPage, ids.manualLabel, texts.pin), 1,
                  wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, kBorder);
  pages.manual = PasswordField(pages.manualPage, ids.manual, kPinFieldWidth);
  manualGrid->Add(pages.manual, 1, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  // Fills the third cell of the first row, where the second row has its image. Without it the
  // verify label would land in that cell and shift the rest.
  manualGrid->AddSpacer(0);
  const PinRow copyRow = AddPinRow(manualGrid, pages.manualPage, ids.manualCopyLabel,
                                   texts.verify, ids.manualCopy, ids.checker, wxSize(16, 16));
  pages.manualCopy = copyRow.field;
  pages.checker = copyRow.image;
  pages.checker->Hide();
  pages.manual->SetMaxLength(kInitialPinLength);
  pages.manualCopy->SetMaxLength(kInitialPinLength);
  pages.manualPage->SetSizer(manualGrid);

  pages.randomPage = new wxPanel(pages.notebook, ids.randomPage.id, wxDefaultPosition,
                                 wxDefaultSize, wxTAB_TRAVERSAL, ids.randomPage.name);
  auto *randomRows = new wxBoxSizer(wxVERTICAL);
  auto *randomRow = new wxBoxSizer(wxHORIZONTAL);
  randomRow->Add(Label(pages.randomPage, ids.randomLabel, texts.pin), 0,
                 wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  pages.random = new wxTextCtrl(pages.randomPage, ids.random.id, wxEmptyString, wxDefaultPosition,
                                wxSize(kPinFieldWidth, -1), wxTE_READONLY, wxDefaultValidator,
                                ids.random.name);
  pages.random->SetMaxLength(kInitialPinLength);
  pages.random->SetBackgroundColour(*wxWHITE);
  randomRow->Add(pages.random, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  pages.randomize = new wxButton(pages.randomPage, ids.randomize.id, _("Randomize"), wxDefaultPosition,
                                 wxDefaultSize, 0, wxDefaultValidator, ids.randomize.name);
  randomRow->Add(pages.randomize, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  randomRows->Add(randomRow, 0, wxALIGN_CENTER_HORIZONTAL);
  pages.randomNote = new wxStaticText(pages.randomPage, ids.randomNote.id, texts.note,
                                      wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL,
                                      ids.randomNote.name);
  pages.randomNote->SetForegroundColour(kNoteColour);
  randomRows->Add(pages.randomNote, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);
  pages.randomPage->SetSizer(randomRows);

  // KeepPinPage deletes pages by index and takes the PIN type as that index, so this order must
  // agree with the values of the type constants.
  pages.notebook->AddPage(pages.defaultPage, texts.defaultPage);
  pages.notebook->AddPage(pages.manualPage, texts.manualPage);
  pages.notebook->AddPage(pages.randomPage, texts.randomPage);
  sizer->Add(pages.notebook, 0, wxALL | wxEXPAND, kBorder);
}

// Judges the User policy, then the SO policy, and stops at the first fault. A default PIN is
// checked only after its policy has passed, since it is measured against the policy's lengths.
// Manual and random PINs do not exist yet and are checked in TakePin.
void InitializeTokenDlg::CheckSettings()
{
  for (const PinPages *pages : {&m_user, &m_so}) {
    wxString fault = CheckPinPolicy(pages->role, pages->settings);
    if (fault.empty() && pages->settings.pinType == PinTypeDefaultValue) {
      fault = CheckInitPin(pages->role, pages->settings.defaultValue, pages->settings);
      if (!fault.empty()) {
        fault = (pages->role == PIN_ROLE_USER ? _("The default User PIN in the settings cannot be used.")
                                              : _("The default SO PIN in the settings cannot be used.")) +
                " " + fault;
      }
    }
    if (!fault.empty()) {
      Refuse(fault);
      return;
    }
  }
}

void InitializeTokenDlg::Refuse(const wxString &text)
{
  // The first fault wins: a later one leaves the text unchanged, and the status line shows the
  // first again.
  if (m_strSettingsFault.empty()) m_strSettingsFault = text;
  SetStatus(m_strSettingsFault);
  // Nothing in these methods enables the button again, so after a fault the dialog can only be
  // cancelled.
  m_btnLeft->Disable();
}

void InitializeTokenDlg::InitPinPages(PinPages &pages)
{
  switch (pages.settings.pinType) {
    case PinTypeDefaultValue:
      // A default PIN longer than the fields' first length would be cut, or not shown at all.
      LimitField(pages.defaultChar, pages.settings.maxLength);
      LimitField(pages.defaultPassword, pages.settings.maxLength);
      pages.defaultChar->ChangeValue(pages.settings.defaultValue);
      pages.defaultPassword->ChangeValue(pages.settings.defaultValue);
      break;
    case PinTypeManualInput:
      LimitField(pages.manual, pages.settings.maxLength);
      LimitField(pages.manualCopy, pages.settings.maxLength);
      break;
    case PinTypeRandomlyGenerated:
      LimitField(pages.random, pages.settings.maxLength);
      if (m_strSettingsFault.empty()) {
        if (&pages == &m_user) {
          Randomize(m_user, m_so, false);
        } else {
          Randomize(m_so, m_user, true);
        }
      }
      pages.randomNote->Wrap(pages.randomNote->GetSize().GetWidth() * 3 / 4);
      pages.randomPage->GetSizer()->Fit(pages.randomPage);
      break;
    default:
      break;
  }
}

void InitializeTokenDlg::KeepPinPage(PinPages &pages)
{
  const int type = pages.settings.pinType;
  const bool known = type == PinTypeDefaultValue || type == PinTypeManualInput ||
                     type == PinTypeRandomlyGenerated;
  if (known) {
    // Pages in the order Default Value, Manual Input, Randomly Generated, removed from the
    // end so that the indices stay valid; their fields let go of their text first.
    for (int page = PinTypeRandomlyGenerated; page >= PinTypeDefaultValue; --page) {
      if (page == type) continue;
      if (page == PinTypeDefaultValue) {
        EmptySecretField(pages.defaultChar);
        EmptySecretField(pages.defaultPassword);
        pages.defaultPage = nullptr;
        pages.defaultChar = pages.defaultPassword = nullptr;
        pages.showCharacters = nullptr;
      } else if (page == PinTypeManualInput) {
        EmptySecretField(pages.manual);
        EmptySecretField(pages.manualCopy);
        pages.manualPage = nullptr;
        pages.manual = pages.manualCopy = nullptr;
        pages.checker = nullptr;
      } else {
        EmptySecretField(pages.random);
        pages.randomPage = nullptr;
        pages.random = nullptr;
        pages.randomize = nullptr;
        pages.randomNote = nullptr;
      }
      pages.notebook->DeletePage(static_cast<size_t>(page));
    }
  }
  for (wxTextCtrl *field : {pages.defaultChar, pages.defaultPassword, pages.manual,
                            pages.manualCopy, pages.random}) {
    if (field != nullptr) ForgetOnDestroy(field);
  }
}

bool InitializeTokenDlg::Randomize(PinPages &pages, const PinPages &other, bool shuffleTwice)
{
  const PinSettings &s = pages.settings;
  // Every text here is made in place, never assigned from a temporary: the string has no
  // move, so an assignment copies and frees the temporary's characters unwiped.
  wxString otherPin = other.settings.pinType == PinTypeRandomlyGenerated && other.random
                          ? other.random->GetValue()
                          : wxString();
  wxString pin;
  try {
    for (int draws = 0; pin.empty() && draws < kMaxDraws; ++draws) {
      wxString drawn = GenerateRandomPin(s.maxLength, s.useNumbers, s.useUppercase, s.useLowercase,
                                         s.useSymbols, shuffleTwice);
      if (drawn != otherPin) pin.swap(drawn);
      WipeString(drawn);
    }
  } catch (const std::exception &) {
    WipeString(pin);
  }
  WipeString(otherPin);
  // The field's last PIN goes without being read back.
  EmptySecretField(pages.random);
  if (pin.empty()) {
    Refuse(pages.role == PIN_ROLE_USER
               ? _("A random User PIN cannot be generated with the character classes and length in the settings.")
               : _("A random SO PIN cannot be generated with the character classes and length in the settings."));
    return false;
  }
  pages.random->ChangeValue(pin);
  WipeString(pin);
  return true;
}

void InitializeTokenDlg::ShowCharacters(PinPages &pages)
{
  // The box already has its new state when the event arrives. Exactly one field is visible
  // afterwards, and Layout gives it the place of the other.
  const bool show = pages.showCharacters->GetValue();
  pages.defaultChar->Show(show);
  pages.defaultPassword->Show(!show);
  pages.defaultPage->Layout();
}

void InitializeTokenDlg::ManualPinEdited(PinPages &pages, bool copyField)
{
  wxTextCtrl *edited = copyField ? pages.manualCopy : pages.manual;
  // The pointer is null once the manual page is deleted. IsModified is false for text set by
  // ChangeValue, so only typing gets past this line.
  if (edited == nullptr || !edited->IsModified()) return;
  // Typing in the first field while the copy is empty keeps the image hidden, the first character
  // in the copy shows it, and emptying the edited field hides it again.
  const bool show = copyField ? !pages.manualCopy->IsEmpty()
                              : !pages.manual->IsEmpty() && !pages.manualCopy->IsEmpty();
  if (!show) pages.checker->SetBitmap(wxNullBitmap);
  pages.checker->Show(show);
  pages.manualPage->Layout();
}

wxString InitializeTokenDlg::GetErrorText(std::int32_t role, PinCheckResult result) const
{
  const bool user = role == PIN_ROLE_USER;
  // A role outside the two has no text, instead of falling through to the SO wording.
  if (!user && role != PIN_ROLE_SO) return wxEmptyString;
  switch (result) {
    case PIN_CHECK_NEW_EMPTY:
      return user ? _("Please input a User PIN.") : _("Please input an SO PIN.");
    case PIN_CHECK_CONFIRMATION_EMPTY:
      return user ? _("Please verify the User PIN.") : _("Please verify the SO PIN.");
    case PIN_CHECK_CONFIRMATION_DIFFERS:
      return user ? _("Failed to verify the User PIN.") : _("Failed to verify the SO PIN.");
    case PIN_CHECK_INVALID_CHARACTER:
      return user ? _("Please input a valid User PIN value.") : _("Please input a valid SO PIN value.");
    case PIN_CHECK_TOO_SHORT:
      // The minimum comes from the settings of the role asked about, as the two policies may
      // differ.
      return wxString::Format(user ? _("User PIN must be at least %d characters long.")
                                   : _("SO PIN must be at least %d characters long."),
                              (user ? m_user : m_so).settings.minLength);
    default:
      return wxEmptyString;
  }
}

wxString InitializeTokenDlg::ReadPin(const PinPages &pages)
{
  switch (pages.settings.pinType) {
    case PinTypeManualInput:
      return pages.manual->GetValue();
    case PinTypeDefaultValue:
      return pages.defaultPassword->GetValue();
    case PinTypeRandomlyGenerated:
      return pages.random->GetValue();
    default:
      return wxString();
  }
}

bool InitializeTokenDlg::TakePin(PinPages &pages, wxString &result)
{
  // Made in place: assigned from the field's temporary, the PIN would leave a copy behind.
  wxString pin = ReadPin(pages);
  if (pages.settings.pinType == PinTypeManualInput) {
    wxString copy = pages.manualCopy->GetValue();
    const PinCheckResult check = ValidateNewPin(pin, copy, pages.settings.minLength);
    WipeString(copy);
    if (check != PIN_CHECK_ACCEPTED) {
      WipeString(pin);
      SetStatus(GetErrorText(pages.role, check));
      if (check == PIN_CHECK_CONFIRMATION_EMPTY || check == PIN_CHECK_CONFIRMATION_DIFFERS) {
        SelectAllAndFocus(pages.manualCopy);
      } else if (check == PIN_CHECK_TOO_SHORT) {
        CaretToEndAndFocus(pages.manual);
      } else {
        SelectAllAndFocus(pages.manual);
      }
      return false;
    }
  }
  // Whatever its source, the PIN must fit the policy and the module's field.
  const wxString fault = CheckInitPin(pages.role, pin, pages.settings);
  if (!fault.empty()) {
    WipeString(pin);
    SetStatus(fault);
    if (pages.manual) SelectAllAndFocus(pages.manual);
    return false;
  }
  WipeString(result);
  result.swap(pin);
  return true;
}

void InitializeTokenDlg::OnEnableClearCard(wxCommandEvent &)
{
  // Ticking the box needs no question. The event comes after the change, so a set box means it was
  // just ticked.
  if (m_chkEnableClearCard->GetValue()) return;
  const int answer = m_askConfirmation(
      _("This action will disable further card data clearing function to your card/token after "
        "initialization. Do you still want to uncheck this option?"),
      kProgramName);
  // Anything but a clear yes, closing the question included, restores the tick. SetValue sends no
  // checkbox event, so the handler does not run again.
  if (answer != wxYES) m_chkEnableClearCard->SetValue(true);
}

void InitializeTokenDlg::OnShowUserPinCharacters(wxCommandEvent &) { ShowCharacters(m_user); }
void InitializeTokenDlg::OnTxtManualUserPinText(wxCommandEvent &) { ManualPinEdited(m_user, false); }
void InitializeTokenDlg::OnTxtManualUserPinCopyText(wxCommandEvent &) { ManualPinEdited(m_user, true); }
void InitializeTokenDlg::OnRandomizeUserPin(wxCommandEvent &) { Randomize(m_user, m_so, false); }
void InitializeTokenDlg::OnShowSoPinCharacters(wxCommandEvent &) { ShowCharacters(m_so); }
void InitializeTokenDlg::OnTxtManualSoPinText(wxCommandEvent &) { ManualPinEdited(m_so, false); }
void InitializeTokenDlg::OnTxtManualSoPinCopyText(wxCommandEvent &) { ManualPinEdited(m_so, true); }
void InitializeTokenDlg::OnRandomizeSoPin(wxCommandEvent &) { Randomize(m_so, m_user, true); }

void InitializeTokenDlg::OnOkClick(wxCommandEvent &) { Accept(); }

void InitializeTokenDlg::Accept()
{
  // OK is disabled while the settings are at fault; a click sent anyway changes nothing.
  if (!m_strSettingsFault.empty()) {
    // Shown again because a later message may have replaced it in the status line.
    SetStatus(m_strSettingsFault);
    return;
  }
  // Taken before the PIN checks; a refused OK leaves the dialog open and the next one reads the
  // box afresh.
  m_bClearCard = m_chkEnableClearCard->GetValue();
  if (!TakePin(m_user, m_strUserPin)) return;
  if (!TakePin(m_so, m_strSoPin)) {
    // Both PINs are kept or neither: a refused SO PIN takes the accepted User PIN with it, and the
    // next OK reads both again.
    WipeString(m_strUserPin);
    return;
  }
  Finish(wxID_OK);
}

// Every show centres the dialog over its parent again.
void InitializeTokenDlg::OnInitDialog(wxInitDialogEvent &)
{
  CentreOnParent(wxBOTH);
  MakeLeftButtonDefault();
  // The User field comes first when both PINs are typed. With a typed SO PIN alone the focus goes
  // there, and without a manual page it stays where the dialog put it.
  for (PinPages *pages : {&m_user, &m_so}) {
    if (pages->manual) {
      pages->manual->SetFocus();
      return;
    }
  }
}
