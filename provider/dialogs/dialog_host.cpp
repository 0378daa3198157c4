/*
 * Drives a dialog model from a session: show the view, wait for one action, hand it to the model,
 * and repeat until the model reports that it has ended. A session that returns nothing counts as a
 * cancel. Both loops finish by telling the session that the dialog is over, even when the model
 * had ended before a view was shown.
 */
#include "dialog_host.h"

namespace velstor {
namespace {

void Apply(ReaderSelection &dialog, const UserAction &action)
{
  switch (action.kind) {
    case UserAction::Kind::OpenList: dialog.OnCbnDropdownReaders(); break;
    case UserAction::Kind::Choose: dialog.Choose(action.index); break;
    case UserAction::Kind::Ok: dialog.OnOK(); break;
    case UserAction::Kind::Cancel: dialog.OnCancel(); break;
    default: break;   // PIN keys mean nothing here
  }
}

}  // namespace

void RunReaderSelection(ReaderSelection &dialog, ReaderDialogSession &session)
{
  if (!dialog.Ended()) session.Show(dialog.View());
  while (!dialog.Ended()) {
    std::optional<UserAction> action = session.NextAction();
    if (!action) {
      dialog.OnCancel();
      break;
    }
    Apply(dialog, *action);
    // Opening the list is the one action that refreshes the view; after the others the window
    // already shows the right state.
    if (!dialog.Ended() && action->kind == UserAction::Kind::OpenList) session.Show(dialog.View());
  }
  session.End(dialog);
}

void RunPinDialog(PinDialog &dialog, PinDialogSession &session)
{
  if (!dialog.Ended()) session.Show(dialog.View());
  while (!dialog.Ended()) {
    std::optional<PinAction> action = session.NextAction();
    if (!action) {
      dialog.OnBnClickedCancel();
      break;
    }
    switch (action->kind) {
      case PinAction::Kind::Login:
        dialog.OnBnClickedOk(action->pin);
        // The model stays open when it wants another try or has to show a failure, and the session
        // waits for this new view.
        if (!dialog.Ended()) session.Show(dialog.View());
        break;
      case PinAction::Kind::Cancel: dialog.OnBnClickedCancel(); break;
      case PinAction::Kind::EditFailed: dialog.OnEditFailed(); break;
    }
  }
  session.End(dialog);
}

}  // namespace velstor
