// Wrappers of the workspace commands that read and save what the program remembers: settings,
// recent folders, open projects, the agent tabs of a folder and the past Claude conversations.
// Each decodes its parameters in declared order and hands them to its body.
#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"
#include "ipc/struct_reader.hpp"
#include "mission/detection.hpp"
#include "port/app_handle.hpp"
#include "terminal/command_line.hpp"
#include "workspace/open_projects.hpp"
#include "workspace/past_conversations.hpp"
#include "workspace/recents.hpp"
#include "workspace/sessions.hpp"
#include "workspace/settings.hpp"

namespace varnolt {
namespace {

// Hands over the settings holder itself, not a reference to the record inside; other code here
// reaches that record through with().
void wrap_get_settings(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  call.resolve(Json(get_settings(state->settings)));
}

// Replaces the whole settings record, then tells the page if that changed the kill switch. The old
// value is taken before the save, as afterwards the shared settings may already hold the new one.
void wrap_save_settings(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto settings = in.required<AppSettings>("settings");
  if (!in.ok()) return in.reject();
  // A whole record can turn the kill switch on or off: the page's indicator must follow.
  bool switch_was = state->settings.with([](const AppSettings& s) { return s.mc.kill_switch; });
  // Read before std::move gives the record away below; settings must not be used after that.
  bool switch_now = settings.mc.kill_switch;
  Status saved = save_settings(state->config_dir, state->settings, std::move(settings));
  // Emits only when the save succeeded and the value differs: off to on emits, on to on does not,
  // and a failed save does not. The snapshot is taken after the save, so it is built from the
  // settings as they then stand, and the event goes out before the reply.
  if (saved && switch_was != switch_now) call.app().emit("mc:queue", queue_snapshot(*state->queue, state->settings));
  answer(call, saved);
}

void wrap_list_recent_workspaces(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  call.resolve(Json(list_recent_workspaces(state->recents)));
}

// The state is read after the arguments here, but the rule is unchanged: nothing is dereferenced
// until in.ok() has passed.
void wrap_add_recent_workspace(const StateStore& store, Call& call) {
  Args in(call);
  auto path = in.text("path");
  auto target = in.optional<Target>("target").value_or(Target::local());
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  answer(call, add_recent_workspace(state->config_dir, state->recents, path, target));
}

// Falls back to the local target just as the add command does, so a folder added without a target
// can be removed without one.
void wrap_remove_recent_workspace(const StateStore& store, Call& call) {
  Args in(call);
  auto path = in.text("path");
  auto target = in.optional<Target>("target").value_or(Target::local());
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  answer(call, remove_recent_workspace(state->config_dir, state->recents, path, target));
}

// Works from the configuration folder alone; unlike the recent folders, no list held in the state
// is passed.
void wrap_list_open_projects(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  call.resolve(Json(list_open_projects(state->config_dir)));
}

void wrap_save_open_projects(const StateStore& store, Call& call) {
  Args in(call);
  auto open = in.required<OpenProjects>("open");
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  answer(call, save_open_projects(state->config_dir, open));
}

// Gives the body the paths of the recent folders besides the folder asked for. With no recent
// folders the list is simply empty.
void wrap_list_sessions(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto cwd = in.text("cwd");
  if (!in.ok()) return in.reject();
  std::vector<std::string> known;
  // The paths are copied out inside the callback, so list_sessions runs after with() has returned
  // and keeps no reference into the shared list.
  state->recents.with([&](const RecentList& recents) {
    for (const auto& r : recents) known.push_back(r.path);
  });
  call.resolve(Json(list_sessions(state->config_dir, cwd, known)));
}

// The sessions are decoded as one required list, so an unreadable list rejects the call before
// save_sessions is reached.
void wrap_save_sessions(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto cwd = in.text("cwd");
  auto sessions = in.required<std::vector<SessionInfo>>("sessions");
  if (!in.ok()) return in.reject();
  answer(call, save_sessions(state->config_dir, cwd, sessions));
}

// CLAUDE_CONFIG_DIR as the claude form's environment option sets it for the program, if it does:
// the program then keeps its conversations there.
std::optional<std::string> claude_config_dir_option(const StateStore& store) {
  // Asks the store directly and not through Args, so a missing state gives no folder where the
  // other wrappers would reject. The two conversation commands can therefore still answer without
  // a state.
  auto state = store.get();
  if (!state) return std::nullopt;
  // Returns a copy of the stored form, so the arguments are built outside the callback. No entry
  // for "claude" gives nullopt, which ends the search below.
  auto stored = state->settings.with([](const AppSettings& s) -> std::optional<ProviderSettings> {
    auto found = s.providers.find("claude");
    if (found == s.providers.end()) return std::nullopt;
    return found->second;
  });
  if (!stored) return std::nullopt;
  // build_provider_args fills both lists, but only the environment pairs matter here; the
  // arguments are dropped.
  std::vector<std::string> args;
  EnvPairs env;
  build_provider_args("claude", *stored, args, env);
  std::optional<std::string> dir;
  // The loop runs to the end on purpose: with the values "/a" and then "/b" for the name, dir ends
  // as "/b". A pair with an empty value still sets dir, which differs from nullopt, the result
  // when no pair has the name.
  for (const auto& [name, value] : env)
    if (name == "CLAUDE_CONFIG_DIR") dir = value;  // a later pair wins, as in the program's environment
  return dir;
}

// Does not ask Args for the state; the store is used only to look up the folder option, which is
// worked out anew on each call and so follows a settings change.
void wrap_list_past_conversations(const StateStore& store, Call& call) {
  Args in(call);
  auto cwd = in.text("cwd");
  auto target = in.optional<Target>("target").value_or(Target::local());
  if (!in.ok()) return in.reject();
  call.resolve(Json(list_past_conversations(cwd, target, claude_config_dir_option(store))));
}

// Uses the same folder option as the listing above, so both commands are pointed at the same
// place; a change to one lookup must be made to the other.
void wrap_claude_session_exists(const StateStore& store, Call& call) {
  Args in(call);
  auto cwd = in.text("cwd");
  auto uuid = in.text("uuid");
  auto target = in.optional<Target>("target").value_or(Target::local());
  if (!in.ok()) return in.reject();
  call.resolve(claude_session_exists(cwd, uuid, target, claude_config_dir_option(store)));
}

}  // namespace

// Every wrapper here takes the store, even the two conversation ones that can do without a state,
// so all are bound through with_store. The strings are the names the commands are called by and
// must stay in step with the callers.
void register_workspace_commands(Dispatcher& table, const StateStore& store) {
  table.add("get_settings", with_store(store, wrap_get_settings));
  table.add("save_settings", with_store(store, wrap_save_settings));
  table.add("list_recent_workspaces", with_store(store, wrap_list_recent_workspaces));
  table.add("add_recent_workspace", with_store(store, wrap_add_recent_workspace));
  table.add("remove_recent_workspace", with_store(store, wrap_remove_recent_workspace));
  table.add("list_open_projects", with_store(store, wrap_list_open_projects));
  table.add("save_open_projects", with_store(store, wrap_save_open_projects));
  table.add("list_sessions", with_store(store, wrap_list_sessions));
  table.add("save_sessions", with_store(store, wrap_save_sessions));
  table.add("list_past_conversations", with_store(store, wrap_list_past_conversations));
  table.add("claude_session_exists", with_store(store, wrap_claude_session_exists));
}

}  // namespace varnolt
