// Wrappers of the clipboard and screenshot commands: each reads its parameters in declared order
// and hands them to its body in workspace/.
#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"
#include "port/app_handle.hpp"
#include "workspace/clipboard.hpp"
#include "workspace/shots.hpp"

namespace varnolt {

namespace {

// The argument is read first and checked once afterwards, so clipboard_set_text runs only on a
// text that was really decoded.
void wrap_clipboard_set_text(Call& call) {
  Args in(call);
  auto text = in.text("text");
  if (!in.ok()) return in.reject();
  answer(call, clipboard_set_text(call.app().clipboard(), text));
}

// Takes no arguments, so there is nothing to check; the clipboard comes from the call's
// application handle and not from the registered state.
void wrap_clipboard_get_text(Call& call) { answer(call, clipboard_get_text(call.app().clipboard())); }

// state is dereferenced only after in.ok(), because the store may have no state to give; the other
// wrappers here that use the state keep the same order.
void wrap_clipboard_save_image(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  auto path = clipboard_save_image(call.app(), state->config_dir, state->last_shot);
  if (!path) return call.reject(path.error());
  // Two layers are unwrapped: the error was rejected above, and the value left is itself optional.
  // A path is answered as text, and a success without a path as an empty Json, which the page must
  // tell apart from a failure.
  call.resolve(*path ? Json(**path) : Json());
}

// The list goes straight to resolve, so a rejection can come only from the missing state.
void wrap_list_shots(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  call.resolve(Json(list_shots(state->config_dir)));
}

// The body gets the configuration folder along with the page's path, and answer passes on its
// value or its error.
void wrap_shot_thumbnail(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto path = in.text("path");
  if (!in.ok()) return in.reject();
  answer(call, shot_thumbnail(state->config_dir, path));
}

void wrap_delete_shot(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto path = in.text("path");
  if (!in.ok()) return in.reject();
  answer(call, delete_shot(state->config_dir, path));
}

// What clear_shots returns is sent to the page as the reply; there is no error branch for the
// body.
void wrap_clear_shots(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  call.resolve(Json(clear_shots(state->config_dir)));
}

}  // namespace

// The two text commands are added bare because their wrappers take only the call. The others need
// with_store to bind the store as their first parameter.
void register_clipboard_commands(Dispatcher& table, const StateStore& store) {
  table.add("clipboard_set_text", wrap_clipboard_set_text);
  table.add("clipboard_get_text", wrap_clipboard_get_text);
  table.add("clipboard_save_image", with_store(store, wrap_clipboard_save_image));
  table.add("list_shots", with_store(store, wrap_list_shots));
  table.add("shot_thumbnail", with_store(store, wrap_shot_thumbnail));
  table.add("delete_shot", with_store(store, wrap_delete_shot));
  table.add("clear_shots", with_store(store, wrap_clear_shots));
}

}  // namespace varnolt
