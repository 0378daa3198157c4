#include "view_reader.h"

#include <cstdlib>

namespace velstor_helper {

std::optional<ShownView> ReadView(velstor::protocol::LineChannel &channel,
                                  std::deque<std::string> &deferred, int timeoutMs)
{
  ShownView view;
  for (;;) {
    std::optional<velstor::protocol::Message> message = channel.Receive(timeoutMs);
    if (!message || message->verb == "end") return std::nullopt;
    const std::string &verb = message->verb;
    if (verb == "show") return view;
    if (verb == "caption")
      view.caption = message->argument;
    else if (verb == "text")
      view.text = message->argument;
    else if (verb == "entry")
      view.entries.push_back(message->argument);
    else if (verb == "select")
      view.selection = std::atoi(message->argument.c_str());
    else if (verb == "simulate")
      deferred.push_back(message->argument);
  }
}

}  // namespace velstor_helper
