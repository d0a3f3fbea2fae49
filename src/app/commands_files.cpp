// Wrappers of the file, clone, agent-probe, WSL and watcher commands: decode the arguments in
// declared order, call the body, answer its value or its error text.
#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"
#include "port/app_handle.hpp"
#include "terminal/provider_probe.hpp"
#include "workspace/clone.hpp"
#include "workspace/files.hpp"
#include "workspace/fswatch.hpp"
#include "workspace/wsl.hpp"

namespace varnolt {
namespace {

// An absent target means the local one. Callers must use this before they test in.ok(): a failure
// noted while reading the target is then seen before the body can run on the local fallback.
Target target_of(Args& in) { return in.optional<Target>("target").value_or(Target::local()); }

}  // namespace

// Most wrappers here capture nothing and work from their arguments alone. Only the two watcher
// commands capture the store, by reference, and so need it to stay alive as long as the table.
void register_file_commands(Dispatcher& table, const StateStore& store) {
  // The pattern of the path commands below: read the path, then the target, test once, and let
  // answer turn the body's result into the reply.
  table.add("read_dir", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, read_dir(path, target));
  });
  table.add("read_file", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, read_file(path, target));
  });
  table.add("read_image", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, read_image(path, target));
  });
  // Takes the content between path and target; all three must be read before the test, so a bad
  // target stops the write before anything reaches the body.
  table.add("write_file", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    auto content = in.text("content");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, write_file(path, content, target));
  });
  table.add("create_dir", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, create_dir(path, target));
  });
  table.add("create_file", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, create_file(path, target));
  });
  // One target serves both paths, so a rename cannot be asked to go from one target to another.
  table.add("rename_path", [](Call& call) {
    Args in(call);
    auto from = in.text("from");
    auto to = in.text("to");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, rename_path(from, to, target));
  });
  table.add("trash_path", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, trash_path(path, target));
  });
  // No target is read here: the path is handed over alone, so a target sent by the page has no
  // effect.
  table.add("reveal_in_explorer", [](Call& call) {
    Args in(call);
    auto path = in.text("path");
    if (!in.ok()) return in.reject();
    answer(call, reveal_in_explorer(path));
  });
  table.add("open_external", [](Call& call) {
    Args in(call);
    auto url = in.text("url");
    if (!in.ok()) return in.reject();
    answer(call, open_external(url));
  });
  // The page's key is "destParent", in camel case, unlike the local name; changing the string
  // breaks the callers, changing the variable does not.
  table.add("clone_repo", [](Call& call) {
    Args in(call);
    auto url = in.text("url");
    auto dest_parent = in.text("destParent");
    if (!in.ok()) return in.reject();
    answer(call, clone_repo(url, dest_parent));
  });
  // Uses resolve and not answer, since the result is sent as a plain value. Only unreadable
  // arguments reject this call.
  table.add("provider_available", [](Call& call) {
    Args in(call);
    auto provider = in.text("provider");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    call.resolve(provider_available(provider, target));
  });
  // Reads no argument, not even a raw-bytes body, and needs no state.
  table.add("wsl_list_distros", [](Call& call) { answer(call, wsl_list_distros()); });
  // The distribution is a required text of its own here, not part of a target, so leaving it out
  // rejects the call where an absent target would fall back to local.
  table.add("wsl_to_unc", [](Call& call) {
    Args in(call);
    auto distro = in.text("distro");
    auto linux_path = in.text("linuxPath");
    if (!in.ok()) return in.reject();
    answer(call, wsl_to_unc(distro, linux_path));
  });
  table.add("wsl_to_linux", [](Call& call) {
    Args in(call);
    auto distro = in.text("distro");
    auto win_path = in.text("winPath");
    if (!in.ok()) return in.reject();
    answer(call, wsl_to_linux(distro, win_path));
  });
  // The watcher lives in the shared state, so that unwatch_workspace, a later and separate call,
  // reaches the same one. The state is dereferenced only after in.ok(), as it may be missing.
  table.add("watch_workspace", [&store](Call& call) {
    Args in(call);
    AppHandle& app = call.app();
    auto state = in.state(store.get());
    auto path = in.text("path");
    auto target = target_of(in);
    if (!in.ok()) return in.reject();
    answer(call, watch_workspace(app, state->watcher, path, target));
  });
  // Takes no path: it acts on the single watcher held by the state, whichever folder that was
  // given.
  table.add("unwatch_workspace", [&store](Call& call) {
    Args in(call);
    auto state = in.state(store.get());
    if (!in.ok()) return in.reject();
    unwatch_workspace(state->watcher);
    // The body returns nothing to forward, so an explicit null completes the call.
    call.resolve(Json(nullptr));
  });
}

}  // namespace varnolt
