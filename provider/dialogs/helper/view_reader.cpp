/*
 * Collects protocol lines into a ShownView until "show" completes it. Each ReadView starts from a
 * new view, so a field the provider leaves out has its default, not the value of the previous
 * view.
 */
#include "view_reader.h"

#include <cstdlib>

namespace velstor_helper {

std::optional<ShownView> ReadView(velstor::protocol::LineChannel &channel,
                                  std::deque<std::string> &deferred, int timeoutMs)
{
  ShownView view;
  for (;;) {
    // The timeout applies to each message, so a view of several lines may take longer in total.
    std::optional<velstor::protocol::Message> message = channel.Receive(timeoutMs);
    if (!message || message->verb == "end") return std::nullopt;
    if (message->verb == "show") return view;
    if (message->verb == "simulate")
      deferred.push_back(message->argument);
    else
      ApplyViewLine(view, *message);
  }
}

// Entries add up in the order of arrival; the other verbs overwrite. ReadView ignores the result
// and so skips unknown verbs.
bool ApplyViewLine(ShownView &view, const velstor::protocol::Message &message)
{
  const std::string &verb = message.verb;
  if (verb == "kind")
    view.kind = message.argument;
  else if (verb == "caption")
    view.caption = message.argument;
  else if (verb == "text")
    view.text = message.argument;
  else if (verb == "entry")
    view.entries.push_back(message.argument);
  else if (verb == "select")
    view.selection = std::atoi(message.argument.c_str());
  else if (verb == "limit")
    view.limit = static_cast<std::size_t>(std::strtoul(message.argument.c_str(), nullptr, 10));
  else if (verb == "locked")
    view.locked = true;
  else
    return false;
  return true;
}

}  // namespace velstor_helper
