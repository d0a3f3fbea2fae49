/*
 * Gives each agent state its word, and writes it to JSON as a string through the same function.
 */
#include "mission/agent_state.hpp"

namespace varnolt {

std::string_view agent_state_name(AgentState state) {
  switch (state) {
    case AgentState::working:
      return "working";
    case AgentState::waiting_confirmation:
      return "waiting_confirmation";
    case AgentState::waiting_input:
      return "waiting_input";
    case AgentState::idle:
      return "idle";
    case AgentState::error:
      return "error";
  }
  // Reached only by a value outside the enumeration, such as a cast integer.
  return "working";
}

void to_json(Json& out, AgentState state) { out = std::string(agent_state_name(state)); }

}  // namespace varnolt
