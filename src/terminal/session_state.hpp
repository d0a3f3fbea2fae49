// What the end of a terminal session removes beside the session itself: the agent's screen and
// what the session-end hook forgets above (mission control's record, queue items and pending
// prompt). A reader thread holds its own copy of these handles, so it never needs the state.
#pragma once

#include <memory>
#include <string>

namespace varnolt {

struct TerminalState;
struct SessionEndHook;
class ScreenRegistry;

struct SessionStateHandles {
  std::shared_ptr<ScreenRegistry> screens;
  std::shared_ptr<SessionEndHook> on_end;

  static SessionStateHandles of(const TerminalState& state);

  // Everything held about the id; each member's lock is taken alone, one after the other.
  void forget(const std::string& id) const;
  void forget_all() const;
};

}  // namespace varnolt
