#include "terminal/session_state.hpp"

#include "terminal/screen_registry.hpp"
#include "terminal/terminal_state.hpp"

namespace varnolt {

SessionStateHandles SessionStateHandles::of(const TerminalState& state) {
  return {state.screens, state.on_session_end};
}

// The hook runs right after the screen (mission control sends no "mc:queue" for it).
void SessionStateHandles::forget(const std::string& id) const {
  screens->remove(id);
  if (on_end->ended) on_end->ended(id);
}

void SessionStateHandles::forget_all() const {
  screens->clear();
  if (on_end->all_ended) on_end->all_ended();
}

}  // namespace varnolt
