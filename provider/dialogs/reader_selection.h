// The reader selection dialog without a toolkit: what its handlers do to the reader list,
// the selection and the smart-card context. A dialog host shows it and feeds it the user's
// actions (dialog_host.h).
#pragma once

#include "platform/winscard.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velstor {

inline constexpr const char *kReaderDialogCaption = "Tarvonic KSP v4.2";
inline constexpr const char *kReaderDialogText = "Please select a smart card";

// What a window shows of the dialog at one moment.
struct ReaderSelectionView {
  std::vector<std::u16string> entries;   // in the order shown (sorted)
  std::optional<std::size_t> selection;
};

class ReaderSelection {
 public:
  ReaderSelection() = default;
  ~ReaderSelection();   // releases the context
  ReaderSelection(const ReaderSelection &) = delete;
  ReaderSelection &operator=(const ReaderSelection &) = delete;

  // Establishes the context and lists the readers; a failure ends the dialog as cancelled.
  void OnInitDialog();
  // The user opened the list: it is filled again and its first entry selected.
  void OnCbnDropdownReaders();
  // The user picked an entry of the list as shown; an index outside it changes nothing.
  void Choose(std::size_t index);
  // Takes the selected entry's text as the chosen reader and ends with OK.
  void OnOK();
  void OnCancel();

  const ReaderSelectionView &View() const { return view_; }
  bool Ended() const { return ended_; }
  bool EndedWithOk() const { return ended_ && ok_; }
  // Set when a failure ended the dialog ("SCardListReaders Failed: 0x8010002E", ...).
  const std::string &FailureText() const { return failure_; }
  // The chosen reader, once ended with OK.
  const std::u16string &ChosenReader() const { return reader_; }

 private:
  void Fail(std::string text);
  void FillList();

  SCARDCONTEXT context_ = 0;
  ReaderSelectionView view_;
  std::u16string reader_;
  std::string failure_;
  bool ended_ = false;
  bool ok_ = false;
};

// Orders names as the list shows them: letter case aside, then by code unit.
bool ListOrderLess(const std::u16string &a, const std::u16string &b);

}  // namespace velstor
