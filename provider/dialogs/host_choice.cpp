/*
 * Holds one process-wide host behind a mutex. With none chosen, each request builds a new
 * WindowDialogHost; a replaced host lives on while a caller still holds its pointer.
 */
#include "host_choice.h"

#include "window_host.h"

#include <mutex>

namespace velstor {
namespace {

struct HostChoice {
  std::mutex mutex;
  std::shared_ptr<DialogHost> chosen;   // null: the real windows
};

HostChoice &Choice()
{
  // Built on first use, which C++ makes thread-safe.
  static HostChoice choice;
  return choice;
}

}  // namespace

std::shared_ptr<DialogHost> CurrentDialogHost()
{
  HostChoice &choice = Choice();
  std::lock_guard<std::mutex> lock(choice.mutex);
  if (choice.chosen) return choice.chosen;
  return std::make_shared<WindowDialogHost>(WindowDialogHost::DefaultHelperPath());
}

void UseDialogHost(std::shared_ptr<DialogHost> host)
{
  HostChoice &choice = Choice();
  std::lock_guard<std::mutex> lock(choice.mutex);
  choice.chosen = std::move(host);
}

}  // namespace velstor
