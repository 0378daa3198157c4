#include "dialog_test_support.h"

#include <dlfcn.h>

#include <memory>
#include <stdexcept>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

namespace dialogtest {

namespace {

constexpr int kSettleMs = 40;

}  // namespace

void DialogTest::SetUp()
{
  TempRootTest::SetUp();
  parent = new wxFrame(nullptr, wxID_ANY, "parent");
  parent->Show();
}

void DialogTest::TearDown()
{
  parent->Destroy();
  FinishPendingDeletions();
  TempRootTest::TearDown();
}

int DialogTest::ShowAndDo(wxDialog &dialog, const std::function<void()> &actions)
{
  // The actions wait until the shown dialog has settled.
  // A check left queued when the actions ended the loop must not end a later show.
  auto shown = std::make_shared<bool>(true);
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&dialog, &actions, shown](wxTimerEvent &) {
    actions();
    // Queued behind whatever the actions queued.
    dialog.CallAfter([&dialog, shown] {
      if (*shown && dialog.IsModal()) dialog.EndModal(kStillOpen);
    });
  });
  timer.StartOnce(kSettleMs);
  const int result = dialog.ShowModal();
  *shown = false;
  return result;
}

void DialogTest::FinishPendingDeletions()
{
  for (int pass = 0; pass < 10 && wxTheApp->ProcessIdle(); ++pass) {
  }
}

wxWindow &Child(const wxWindow &dialog, const char *name)
{
  wxWindow *child = wxWindow::FindWindowByName(name, const_cast<wxWindow *>(&dialog));
  if (!child) throw std::runtime_error(std::string("no control named ") + name);
  return *child;
}

wxTextCtrl &Field(const wxWindow &dialog, const char *name)
{
  auto *field = dynamic_cast<wxTextCtrl *>(&Child(dialog, name));
  if (!field) throw std::runtime_error(std::string(name) + " is not a text field");
  return *field;
}

wxButton &Button(const wxWindow &dialog, const char *name)
{
  auto *button = dynamic_cast<wxButton *>(&Child(dialog, name));
  if (!button) throw std::runtime_error(std::string(name) + " is not a button");
  return *button;
}

wxString StatusOf(const wxWindow &dialog) { return Child(dialog, "ID_LBL_STATUS").GetLabel(); }

void Click(wxWindow &dialog, const char *buttonName)
{
  wxButton &button = Button(dialog, buttonName);
  // A pressed button takes the focus, so a dialog that leaves it alone is caught.
  button.SetFocus();
  wxCommandEvent event(wxEVT_BUTTON, button.GetId());
  event.SetEventObject(&button);
  button.ProcessWindowEvent(event);
}

bool EndAsPollingDoes(wxWindowID id, const wxString &name)
{
  for (wxWindow *window : wxTopLevelWindows) {
    auto *dialog = dynamic_cast<wxDialog *>(window);
    if (window->GetId() != id || !dialog || dialog->GetName() != name || !dialog->IsModal())
      continue;
    dialog->EndModal(wxID_IGNORE);
    return true;
  }
  return false;
}

void CloseBox(wxDialog &dialog) { dialog.Close(); }

void Type(wxTextCtrl &field, const wxString &text)
{
  for (wxUniChar c : text) field.AppendText(wxString(c));
}

// Tests share one display without a window manager, so which window is active is a race
// between them. The dialog's own focus widget is GTK's record, which holds whether the
// dialog is active or not; the toolkit loaded GTK, so its function is found at run time.
wxString FocusedName(const wxWindow &dialog)
{
  using GetFocus = void *(*)(void *window);
  static const auto getFocus =
      reinterpret_cast<GetFocus>(dlsym(RTLD_DEFAULT, "gtk_window_get_focus"));
  if (!getFocus) throw std::runtime_error("gtk_window_get_focus not found");
  void *focus = getFocus(dialog.GetHandle());
  if (!focus) return wxString();
  wxWindowList pending(dialog.GetChildren());
  while (!pending.empty()) {
    wxWindow *window = pending.front();
    pending.pop_front();
    if (window->GetHandle() == focus) return window->GetName();
    for (wxWindow *child : window->GetChildren()) pending.push_back(child);
  }
  return "(not a control of the dialog)";
}

bool WholeTextSelected(const wxTextCtrl &field)
{
  long from = 0;
  long to = 0;
  field.GetSelection(&from, &to);
  return from == 0 && to == field.GetLastPosition() && to > 0;
}

bool CaretAtEnd(const wxTextCtrl &field)
{
  long from = 0;
  long to = 0;
  field.GetSelection(&from, &to);
  return from == to && field.GetInsertionPoint() == field.GetLastPosition();
}

}  // namespace dialogtest
