// Ends the token dialogs, message boxes and object managers that a change of slots or
// tokens makes stale. They are found by their fixed window id and name.
#pragma once

#include <array>
#include <vector>

#include <wx/defs.h>
#include <wx/modalhook.h>
#include <wx/string.h>
#include <wx/weakref.h>

class wxDialog;
class wxWindow;

struct StaleDialog {
  wxWindowID id;
  const char *name;
};

// In the order in which they are ended.
extern const std::array<StaleDialog, 13> kStaleDialogs;

// The modal loops that run, innermost last. A loop can only return once every loop over
// it has returned, and ending an outer one while an inner one runs would end the inner
// one instead; so an outer dialog is ended only when the loops over it have returned.
class ModalDialogStack : public wxModalDialogHook {
 public:
  ModalDialogStack();
  ~ModalDialogStack() override;
  ModalDialogStack(const ModalDialogStack &) = delete;
  ModalDialogStack &operator=(const ModalDialogStack &) = delete;

  // A modal dialog of that id and name ends with wxID_IGNORE, after every modal dialog
  // opened over it; a modeless one is asked to close. Nothing when none is open.
  void EndDialogIfOpen(wxWindowID id, const wxString &name);
  // Enables `window` once no modal dialog runs that nobody asked to end (Settings, About,
  // a native box): at once, or when the last such loop returns.
  void EnableWhenNoneRemains(wxWindow &window);
  // Some modal loop runs (a token dialog, a manager, a message box, the About box, ...).
  bool IsAnyRunning() const;

 protected:
  int Enter(wxDialog *dialog) override;
  void Exit(wxDialog *dialog) override;

 private:
  void EndWithNested(wxDialog &dialog);
  void EndInnermostIfAsked();
  bool IsAskedToEnd(const wxDialog *dialog) const;
  bool HasRemainingDialog();
  void EnableIfNoneRemains();
  void Prune();

  std::vector<wxWeakRef<wxDialog>> m_running;   // innermost last
  std::vector<wxWeakRef<wxDialog>> m_toEnd;     // asked to end, loop not yet told
  std::vector<wxWeakRef<wxDialog>> m_ended;     // told to end, loop not yet returned
  wxWeakRef<wxWindow> m_toEnable;
};
