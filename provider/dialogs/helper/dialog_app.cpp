// VelstorDialog: shows one dialog of the provider that started it, talking to it over its
// standard input and output (dialog_protocol.h), and exits when the dialog ends.
#include "pin_window.h"
#include "reader_window.h"

#include <wx/app.h>

#include <unistd.h>

namespace velstor_helper {
namespace {

constexpr int kFirstViewWaitMs = 10000;

class DialogApp : public wxApp {
 public:
  // Without a first view from the provider there is nothing to show.
  bool OnInit() override
  {
    view_ = ReadView(channel_, deferred_, kFirstViewWaitMs);
    return view_.has_value();
  }

  // One dialog, then the program ends.
  int OnRun() override
  {
    wxDialog *window = nullptr;
    if (view_->kind == "pin") {
      try {
        window = new PinWindow(channel_, *view_, std::move(deferred_));
      } catch (const velstor::PadError &) {
        channel_.Send("editfailed");
        return 1;
      }
    } else {
      window = new ReaderWindow(channel_, *view_, std::move(deferred_));
    }
    window->ShowModal();
    window->Destroy();
    return 0;
  }

 private:
  velstor::protocol::LineChannel channel_{STDIN_FILENO, STDOUT_FILENO};
  std::deque<std::string> deferred_;
  std::optional<ShownView> view_;
};

}  // namespace
}  // namespace velstor_helper

wxIMPLEMENT_APP(velstor_helper::DialogApp);
