// The first prompt that waits for each agent session: queued by the page before the agent is
// ready, delivered by the detection pass once the agent is idle at its input prompt (the text,
// then its Enter), removed once the program has taken it, forgotten when the session ends. At
// most one per session.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "sys/locked.hpp"

namespace varnolt {

struct PendingPrompt {
  std::string text;     // exactly as the page sent it
  bool submit = false;  // a carriage return follows the text
  // How far the pass has delivered it: the text typed, how many times its Enter was typed, and
  // when the last of them was (on the pass's clock). A prompt stored afresh starts over.
  bool text_typed = false;
  std::uint32_t enters = 0;
  std::chrono::steady_clock::time_point typed_at{};
  // Its Enters were typed and it still stands in the program's input: left there for the user,
  // never typed again.
  bool left = false;
  bool operator==(const PendingPrompt&) const = default;
};

using PendingPrompts = Locked<std::map<std::string, PendingPrompt>>;

// Stores the prompt for the session, replacing an older one; a text that is only white space
// stores nothing.
void queue_pending_prompt(PendingPrompts& prompts, const std::string& id, const std::string& text, bool submit);

}  // namespace varnolt
