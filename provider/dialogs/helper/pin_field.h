// The PIN edit of the PIN window: a text control that never holds a typed character. Its
// key, character and paste events edit the masked edit model directly and the control
// shows one '*' per character; a change the control makes on its own (a middle-button
// paste, an input method) is taken out at once, and any disagreement clears both.
#pragma once

#include "masked_pin_edit.h"

#include <wx/textctrl.h>

#include <functional>
#include <string>

namespace velstor_helper {

class PinField : public wxTextCtrl {
 public:
  // Throws velstor::PadError when the model cannot draw its pad.
  PinField(wxWindow *parent, wxWindowID id, std::size_t limit);

  // Enter and Escape inside the field.
  void OnEnter(std::function<void()> enter) { enter_ = std::move(enter); }
  void OnEscape(std::function<void()> escape) { escape_ = std::move(escape); }

  velstor::MaskedPinEdit &Model() { return model_; }
  // Shows the model: its stars and its caret.
  void ShowModel();
  // Inserts text at the caret as a paste would (cut at the limit).
  void PasteText(const std::u16string &text);
  void ClearPin();

 private:
  void OnKeyDown(wxKeyEvent &event);
  void OnChar(wxKeyEvent &event);
  void OnPaste(wxClipboardTextEvent &event);
  void OnText(wxCommandEvent &event);
  void OnMouse(wxMouseEvent &event);
  void CollapseSelection();

  velstor::MaskedPinEdit model_;
  std::function<void()> enter_;
  std::function<void()> escape_;
  bool showing_ = false;
};

}  // namespace velstor_helper
