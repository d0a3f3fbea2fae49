// The first prompt that waits for each agent session: queued by the page before the agent is
// ready, delivered (then removed) by the detection pass once the agent is idle at its input
// prompt, forgotten when the session ends. At most one per session.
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

// Stores the prompt for the session, replacing an older one; a text that is only white space
// stores nothing.
void queue_pending_prompt(PendingPrompts& prompts, const std::string& id, const std::string& text, bool submit);

}  // namespace varnolt
