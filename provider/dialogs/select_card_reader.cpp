/*
 * Runs the reader dialog on the current host and copies the chosen name into the caller's buffer,
 * reporting progress through the trace. A missing session, an exception and a null buffer all come
 * out as a cancellation.
 */
#include "select_card_reader.h"

#include "host_choice.h"

#include <algorithm>

namespace velstor {
namespace {

void Trace(const DialogTrace &trace, const char *line)
{
  if (trace) trace(line);
}

// Runs the dialog on the current host; true when it ended with OK.
bool RunDialog(ReaderSelection &dialog, const DialogTrace &trace)
{
  std::unique_ptr<ReaderDialogSession> session = CurrentDialogHost()->OpenReaderSelection();
  if (!session) return false;
  dialog.OnInitDialog();
  RunReaderSelection(dialog, *session);
  // Traced before the result is returned, so a failure's text precedes the general cancellation
  // line.
  if (!dialog.FailureText().empty()) Trace(trace, dialog.FailureText().c_str());
  return dialog.EndedWithOk();
}

}  // namespace

DWORD SelectCardReader(WCHAR *reader, const DialogTrace &trace)
{
  Trace(trace, "Loading resources");
  bool chosen = false;
  std::u16string name;
  try {
    Trace(trace, "Loading Dialog");
    ReaderSelection dialog;
    Trace(trace, "Dialog Loaded");
    // The dialog runs even when reader is null; only its result is then dropped.
    chosen = RunDialog(dialog, trace) && reader;
    if (chosen) name = dialog.ChosenReader();
  } catch (...) {
    chosen = false;   // a dialog that cannot run counts as cancelled
  }
  if (!chosen) {
    Trace(trace, "Action was cancelled by the user");
    return static_cast<DWORD>(SCARD_W_CANCELLED_BY_USER);
  }
  Trace(trace, "Retrieving data");
  // Leaves room for the terminator: a name of 1500 units is cut to 1023.
  const std::size_t copied = std::min<std::size_t>(name.size(), kReaderNameCapacity - 1);
  std::copy_n(name.begin(), copied, reader);
  reader[copied] = u'\0';
  Trace(trace, "Data Retrieved");
  return 0;
}

}  // namespace velstor
