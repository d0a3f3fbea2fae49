// What mission control forgets when an agent's session ends or is killed: its agent record, its
// queued menus and its waiting first prompt (no "mc:queue" is sent; the page learns of the end
// through "agent:gone"). Called through the terminal sessions' end hook: the reader thread at the
// end of output, pty_kill and pty_kill_all.
#pragma once

#include <string>

#include "mission/pending_prompts.hpp"
#include "mission/queue.hpp"
#include "mission/registry.hpp"

namespace varnolt {

// One session ended: removes its record, every queue item of it and its prompt. Takes each lock
// in turn.
inline void forget_ended_agent_session(AgentRegistry& agents, ApprovalQueue& queue, PendingPrompts& prompts,
                                       const std::string& session_id) {
  agents.remove(session_id);
  queue.remove_agent(session_id);
  prompts.with([&](auto& waiting) { waiting.erase(session_id); });
}

// Every session was killed: empties the registry, the queue and the prompts.
inline void forget_all_agent_sessions(AgentRegistry& agents, ApprovalQueue& queue, PendingPrompts& prompts) {
  agents.clear();
  queue.clear();
  prompts.with([](auto& waiting) { waiting.clear(); });
}

}  // namespace varnolt
