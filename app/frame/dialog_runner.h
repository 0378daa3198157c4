// How the main window runs a token dialog. For the user it is the dialog's own modal loop;
// a test puts a runner in its place that plays the user's part inside that loop.
#pragma once

#include <wx/dialog.h>

class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  // The dialog's modal result: wxID_OK, wxID_NO, or wxID_IGNORE when the slot-list
  // rebuild ended it.
  virtual int Run(wxDialog &dialog) = 0;
};

class ModalDialogRunner : public DialogRunner {
 public:
  int Run(wxDialog &dialog) override { return dialog.ShowModal(); }
};
