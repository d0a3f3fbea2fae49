// Wrappers of the mission-control commands: decode the arguments in declared order, call the
// body, answer the call.
#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"
#include "mission/audit.hpp"
#include "mission/mc_commands.hpp"
#include "mission/pending_prompts.hpp"
#include "mission/registry.hpp"
#include "port/app_handle.hpp"

namespace varnolt {

void register_mission_commands(Dispatcher& table, const StateStore& store) {
  // The agent's first prompt, kept by mission control until the agent is ready for it. The page
  // sends it with the terminal commands that start the agent, hence its name.
  table.add("pty_queue_prompt", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto id = in.text("id");
    auto text = in.text("text");
    auto submit = in.flag("submit");
    if (!in.ok()) return in.reject();
    queue_pending_prompt(*state->pending_prompts, id, text, submit);
    call.resolve(nullptr);
  });
  // Hands its body only the agent registry; reads no argument.
  table.add("mc_list_agents", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    if (!in.ok()) return in.reject();
    call.resolve(Json(mc_list_agents(*state->agents)));
  });
  // Hands its body only the configuration folder and the filter.
  table.add("mc_list_audit", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto filter = in.required<AuditFilter>("filter");
    if (!in.ok()) return in.reject();
    call.resolve(Json(mc_list_audit(state->config_dir, filter)));
  });
  // Whether the audit file takes entries, for a page that comes after the last "mc:audit-state".
  table.add("mc_audit_state", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    if (!in.ok()) return in.reject();
    call.resolve(Json(state->audit->state()));
  });
  table.add("mc_list_queue", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    if (!in.ok()) return in.reject();
    call.resolve(mc_list_queue(*state->queue, state->settings));
  });
  table.add("mc_resolve", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto item_id = in.text("itemId");
    auto action = in.required<ResolveAction>("action");
    if (!in.ok()) return in.reject();
    answer(call, mc_resolve(call.app(), state->mission_scope(), item_id, action));
  });
  table.add("mc_inject", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto agent_id = in.text("agentId");
    auto keys = in.text("keys");
    if (!in.ok()) return in.reject();
    answer(call, mc_inject(call.app(), state->mission_scope(), agent_id, keys));
  });
  table.add("mc_set_kill_switch", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto on = in.flag("on");
    if (!in.ok()) return in.reject();
    answer(call, mc_set_kill_switch(call.app(), state->mission_scope(), on));
  });
  table.add("mc_set_auto_level", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto level = in.text("level");
    auto project = in.opt_text("project");
    if (!in.ok()) return in.reject();
    answer(call, mc_set_auto_level(state->config_dir, state->settings, level, project));
  });
  table.add("mc_list_policies", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    if (!in.ok()) return in.reject();
    call.resolve(Json(mc_list_policies(*state->policies)));
  });
  table.add("mc_upsert_policy", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto policy = in.required<Policy>("policy");
    if (!in.ok()) return in.reject();
    answer(call, mc_upsert_policy(state->config_dir, *state->policies, policy));
  });
  table.add("mc_delete_policy", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    auto id = in.text("id");
    if (!in.ok()) return in.reject();
    answer(call, mc_delete_policy(state->config_dir, *state->policies, id));
  });
}

}  // namespace varnolt
