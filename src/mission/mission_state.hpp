// What mission control owns: the agent registry, the approval queue, the policies, the first
// prompts waiting for their agent, the detection pass's memo of what it derived from each
// unchanged screen and whether the audit file takes entries. Each member sits behind its own
// lock; the detection thread and the session-end hook hold their own handles.
#pragma once

#include <memory>

#include "mission/audit.hpp"
#include "mission/pending_prompts.hpp"
#include "mission/policy.hpp"
#include "mission/queue.hpp"
#include "mission/registry.hpp"
#include "mission/screen_readings.hpp"

namespace varnolt {

struct MissionState {
  std::shared_ptr<AgentRegistry> agents = std::make_shared<AgentRegistry>();
  std::shared_ptr<ApprovalQueue> queue = std::make_shared<ApprovalQueue>();
  std::shared_ptr<PolicyStore> policies = std::make_shared<PolicyStore>();
  std::shared_ptr<PendingPrompts> pending_prompts = std::make_shared<PendingPrompts>();
  std::shared_ptr<ScreenReadings> screen_readings = std::make_shared<ScreenReadings>();
  std::shared_ptr<AuditHealth> audit = std::make_shared<AuditHealth>();
};

}  // namespace varnolt
