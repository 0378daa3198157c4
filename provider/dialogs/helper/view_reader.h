// The helper's side of the protocol: reading a view the provider sends.
#pragma once

#include "dialog_protocol.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace velstor_helper {

struct ShownView {
  std::string caption;
  std::string text;
  std::vector<std::string> entries;
  int selection = -1;
};

// Reads up to "show"; "simulate" lines met on the way are kept in `deferred` for later.
// Nothing on "end", at the end of the channel or after the timeout (milliseconds).
std::optional<ShownView> ReadView(velstor::protocol::LineChannel &channel,
                                  std::deque<std::string> &deferred, int timeoutMs);

}  // namespace velstor_helper
