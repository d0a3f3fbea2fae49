// Wrappers of the mission-control commands: decode the arguments in declared order, call the
// body, answer the call.
#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "mission/audit.hpp"
#include "mission/registry.hpp"

namespace varnolt {

void register_mission_commands(Dispatcher& table) {
  // Hands its body only the agent registry; reads no argument.
  table.add("mc_list_agents", [](Call& call) {
    Args in(call);
    auto state = in.state();
    if (!in.ok()) return in.reject();
    call.resolve(Json(mc_list_agents(*state->agents)));
  });
  // Hands its body only the configuration folder and the filter.
  table.add("mc_list_audit", [](Call& call) {
    Args in(call);
    auto state = in.state();
    auto filter = in.required<AuditFilter>("filter");
    if (!in.ok()) return in.reject();
    call.resolve(Json(mc_list_audit(state->config_dir, filter)));
  });
}

}  // namespace varnolt
