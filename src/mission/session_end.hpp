// What mission control forgets when an agent's session ends or is killed: its agent record and
// its queued menus (no "mc:queue" is sent; the page learns of the end through "agent:gone").
// Called through the terminal sessions' end hook: the reader thread at the end of output, pty_kill
// and pty_kill_all.
#pragma once

#include <string>

#include "mission/queue.hpp"
#include "mission/registry.hpp"

namespace varnolt {

// One session ended: removes its record and every queue item of it. Takes each lock in turn.
inline void forget_ended_agent_session(AgentRegistry& agents, ApprovalQueue& queue, const std::string& session_id) {
  agents.remove(session_id);
  queue.remove_agent(session_id);
}

// Every session was killed: empties the registry and the queue.
inline void forget_all_agent_sessions(AgentRegistry& agents, ApprovalQueue& queue) {
  agents.clear();
  queue.clear();
}

}  // namespace varnolt
