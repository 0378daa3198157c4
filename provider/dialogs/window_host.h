// The production host: each dialog is a real window of the helper program (VelstorDialog
// beside the library), so the provider can ask the user from any process, GUI or not.
#pragma once

#include "dialog_host.h"

#include <string>
#include <vector>

namespace velstor {

inline constexpr const char *kDialogHelperName = "VelstorDialog";

class WindowDialogHost : public DialogHost {
 public:
  // `simulatedActions` are sent to the window once it shows ("simulate" lines of the
  // protocol), so a test can drive the real window; the provider gives none.
  explicit WindowDialogHost(std::string helperPath, std::vector<std::string> simulatedActions = {});

  // The helper in the folder of the file that holds this code (libvelstor.so).
  static std::string DefaultHelperPath();

  std::unique_ptr<ReaderDialogSession> OpenReaderSelection() override;
  std::unique_ptr<PinDialogSession> OpenPinDialog() override;

 private:
  std::string helperPath_;
  std::vector<std::string> simulatedActions_;
};

}  // namespace velstor
