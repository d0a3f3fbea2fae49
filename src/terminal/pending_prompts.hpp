// The first prompt that waits for each agent session, filled by the terminal commands and
// delivered (then removed) by mission control when the agent is idle. At most one per session.
#pragma once

#include <map>
#include <string>

#include "sys/locked.hpp"

namespace varnolt {

struct PendingPrompt {
  std::string text;     // exactly as the page sent it
  bool submit = false;  // a carriage return follows the text
  bool operator==(const PendingPrompt&) const = default;
};

using PendingPrompts = Locked<std::map<std::string, PendingPrompt>>;

}  // namespace varnolt
