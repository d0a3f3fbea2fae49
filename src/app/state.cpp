/*
 * Wires the terminal's session-end hooks to mission control and the version records, and its
 * provider lookup to the stored settings.
 */
#include "app/state.hpp"

#include "mission/session_end.hpp"

namespace varnolt {

AppState::AppState() {
  // Made before the hooks, which copy versions as it stands when they are built.
  versions = make_asked_program_versions();
  on_session_end->ended = [agents = agents, queue = queue, prompts = pending_prompts,
                           versions = versions](const std::string& id) {
    forget_ended_agent_session(*agents, *queue, *prompts, id);
    versions->forget(id);
  };
  on_session_end->all_ended = [agents = agents, queue = queue, prompts = pending_prompts, versions = versions] {
    forget_all_agent_sessions(*agents, *queue, *prompts);
    versions->forget_all();
  };
  provider_settings = [this](const std::string& provider) {
    // Returns a copy, so nothing points into the settings once the lock is released.
    return settings.with([&](const AppSettings& stored) -> std::optional<ProviderSettings> {
      auto it = stored.providers.find(provider);
      if (it == stored.providers.end()) return std::nullopt;
      return it->second;
    });
  };
}

}  // namespace varnolt
