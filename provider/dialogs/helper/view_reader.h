// The helper's side of the protocol: reading a view the provider sends.
#pragma once

#include "dialog_protocol.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace velstor_helper {

struct ShownView {
  std::string kind = "reader";   // or "pin"
  std::string caption;
  std::string text;
  std::vector<std::string> entries;
  int selection = -1;
  std::size_t limit = 0;   // PIN view: the most characters the edit takes
  bool locked = false;     // PIN view: only Cancel remains
};

// Takes one view line into `view`; false for a line that is no part of a view.
bool ApplyViewLine(ShownView &view, const velstor::protocol::Message &message);

// Reads up to "show"; "simulate" lines met on the way are kept in `deferred` for later.
// Nothing on "end", at the end of the channel or after the timeout (milliseconds).
std::optional<ShownView> ReadView(velstor::protocol::LineChannel &channel,
                                  std::deque<std::string> &deferred, int timeoutMs);

}  // namespace velstor_helper
