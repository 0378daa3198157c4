// The PIN window: the caption, the masked PIN edit, the red failure text, Login and Cancel.
// The typed PIN stays in this process until Login is pressed; then it goes to the provider
// once, and the window waits for the provider's answer (a new view, or the end).
#pragma once

#include "pin_field.h"
#include "view_reader.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <deque>
#include <string>

namespace velstor_helper {

class PinWindow : public wxDialog {
 public:
  // Throws velstor::PadError when the PIN edit cannot draw its pad.
  PinWindow(velstor::protocol::LineChannel &channel, const ShownView &view, std::deque<std::string> pending);

 private:
  void Apply(const ShownView &view);
  void Login();
  void Cancel();
  void OnPoll(wxTimerEvent &event);
  void Simulate(const std::string &action);
  void Finish(const std::string &verb);

  velstor::protocol::LineChannel &channel_;
  PinField *pin_ = nullptr;
  wxStaticText *error_ = nullptr;
  wxButton *login_ = nullptr;
  wxTimer poll_;
  std::deque<std::string> deferred_;
  ShownView next_;          // the view being received
  bool awaiting_ = false;   // Login sent, the provider's answer not yet here
  bool finished_ = false;
};

}  // namespace velstor_helper
