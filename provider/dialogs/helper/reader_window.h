// The reader selection window: shows the view the provider sends and reports the user's
// actions; the provider decides everything else.
#pragma once

#include "view_reader.h"

#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <deque>
#include <string>
#include <vector>

namespace velstor_helper {

class ReaderWindow : public wxDialog {
 public:
  // `pending`: simulated actions that came with the first view.
  ReaderWindow(velstor::protocol::LineChannel &channel, const ShownView &view,
               std::deque<std::string> pending);

 private:
  void Apply(const ShownView &view);
  std::vector<std::string> Entries() const;
  void OnDropdown(wxCommandEvent &event);
  void OnOk(wxCommandEvent &event);
  void OnCancel(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);
  void OnPoll(wxTimerEvent &event);
  void Simulate(const std::string &action);
  // Ends the window, telling the provider `verb` unless it is empty.
  void Finish(int result, const std::string &verb, const std::string &argument = {});

  velstor::protocol::LineChannel &channel_;
  wxComboBox *readers_ = nullptr;
  wxTimer poll_;
  std::deque<std::string> deferred_;
  bool finished_ = false;
  bool reopening_ = false;
};

}  // namespace velstor_helper
