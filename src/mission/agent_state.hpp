// What mission control says an agent is doing, as the page shows it: working, waiting on a
// confirmation or on the user's input, idle, or stopped on an error.
#pragma once

#include <string_view>

#include "ipc/json_reader.hpp"

namespace varnolt {

enum class AgentState { working, waiting_confirmation, waiting_input, idle, error };

std::string_view agent_state_name(AgentState state);

void to_json(Json& out, AgentState state);

}  // namespace varnolt
