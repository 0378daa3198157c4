// Drives the dialogs as a user would, through their controls' events, inside their own
// modal loop; a plain frame stands in for the main window.
#pragma once

#include "../sim/temp_root.h"

#include <functional>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/string.h>

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace dialogtest {

// Returned when a test's actions left the dialog open.
constexpr int kStillOpen = -100;

class DialogTest : public simtest::TempRootTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `actions` inside the dialog's modal loop, then ends the loop with kStillOpen if
  // the actions did not; the modal result.
  static int ShowAndDo(wxDialog &dialog, const std::function<void()> &actions);
  // Destroy() only schedules; the idle pass deletes.
  static void FinishPendingDeletions();

  wxFrame *parent = nullptr;
};

wxWindow &Child(const wxWindow &dialog, const char *name);
wxTextCtrl &Field(const wxWindow &dialog, const char *name);
wxButton &Button(const wxWindow &dialog, const char *name);
wxString StatusOf(const wxWindow &dialog);
// A click as the user makes it: the button takes the focus and its event goes to the dialog.
void Click(wxWindow &dialog, const char *buttonName);
// Finds the open dialog by its fixed id and name among the top-level windows and ends its
// modal loop with wxID_IGNORE, as the slot-list rebuild does; false when it is not found.
bool EndAsPollingDoes(wxWindowID id, const wxString &name);
// Asks the dialog to close, as its close box does.
void CloseBox(wxDialog &dialog);
// Types one character after another; the field may refuse some.
void Type(wxTextCtrl &field, const wxString &text);
// The name of the dialog's control that has the focus, or "" when none has.
wxString FocusedName(const wxWindow &dialog);
bool WholeTextSelected(const wxTextCtrl &field);
bool CaretAtEnd(const wxTextCtrl &field);

}  // namespace dialogtest
