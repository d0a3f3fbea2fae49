#include "terminal/session_state.hpp"

#include "app/state.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {

// The agent registry and the approval queue of mission control join these handles (and the
// two functions below) once they exist in AppState: their remove / remove_agent calls go right
// after the screen's, their clear calls after the screens' clear.
SessionStateHandles SessionStateHandles::of(const AppState& state) {
  return {state.screens, state.pending_prompts};
}

void SessionStateHandles::forget(const std::string& id) const {
  screens->remove(id);
  pending_prompts->with([&](auto& prompts) { prompts.erase(id); });
}

void SessionStateHandles::forget_all() const {
  screens->clear();
  pending_prompts->with([](auto& prompts) { prompts.clear(); });
}

}  // namespace varnolt
