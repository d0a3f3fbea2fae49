#include "terminal/session_state.hpp"

#include "app/state.hpp"
#include "mission/session_end.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {

SessionStateHandles SessionStateHandles::of(const AppState& state) {
  return {state.screens, state.agents, state.queue, state.pending_prompts};
}

// Mission control's record and queue items go right after the screen (no "mc:queue" is sent).
void SessionStateHandles::forget(const std::string& id) const {
  screens->remove(id);
  forget_ended_agent_session(*agents, *queue, id);
  pending_prompts->with([&](auto& prompts) { prompts.erase(id); });
}

void SessionStateHandles::forget_all() const {
  screens->clear();
  forget_all_agent_sessions(*agents, *queue);
  pending_prompts->with([](auto& prompts) { prompts.clear(); });
}

}  // namespace varnolt
