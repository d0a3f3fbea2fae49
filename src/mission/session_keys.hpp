// The one way mission control types into an agent session: its automatic answers, the user's
// answers from the queue, injected keys and first prompts all go through it. The application
// wires it to the terminal sessions' writers; tests give a double.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sys/result.hpp"

namespace varnolt {

// Says whether the session's screen lines still show what the keys were chosen for.
using StillShown = std::function<bool(const std::vector<std::string>& lines)>;

class SessionKeys {
 public:
  virtual ~SessionKeys() = default;
  // Queues the keys for the session's program; fails for an unknown session or a full queue.
  virtual Status write(const std::string& id, const std::string& keys) = 0;
  // The same, only if still_shown, called with the session's screen lines while no output can
  // change them, says yes; otherwise nothing is written and the error says the screen changed.
  virtual Status write_if_shown(const std::string& id, const std::string& keys, const StillShown& still_shown) = 0;
};

}  // namespace varnolt
