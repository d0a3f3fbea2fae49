// The wrappers of the terminal commands: decode each argument in declared order, call the body
// in terminal/, turn its result into the reply.
#include <iostream>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "ipc/reply.hpp"
#include "ipc/struct_reader.hpp"
#include "port/app_handle.hpp"
#include "sys/utf8.hpp"
#include "terminal/provider.hpp"
#include "terminal/provider_forms.hpp"
#include "terminal/pty_commands.hpp"
#include "workspace/target.hpp"

namespace varnolt {
namespace {

constexpr const char* kNotByteText = "données binaires invalides : un caractère dépasse U+00FF";

struct PtyAck {
  std::string id;
  std::uint32_t events = 0;
};
// One entry of pty_ack's list, read on its own: a malformed one keeps its failure.
using AckEntry = Result<PtyAck>;

}  // namespace

template <>
struct JsonReader<AckEntry> {
  static Result<AckEntry> read(const Json& value) {
    auto fields = read_struct(value, "PtyAck", {"id", "events"});
    if (!fields) return AckEntry(fail(fields.error()));
    auto id = fields->require<std::string>(0);
    if (!id) return AckEntry(fail(id.error()));
    auto events = fields->require<std::uint32_t>(1);
    if (!events) return AckEntry(fail(events.error()));
    return AckEntry(PtyAck{std::move(*id), *events});
  }
};

namespace {

void wrap_pty_start(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  auto cwd = in.text("cwd");
  auto provider = in.text("provider");
  auto session_uuid = in.opt_text("sessionUuid");
  auto resume = in.flag("resume");
  auto target = in.optional<Target>("target").value_or(Target::local());
  auto cols = in.u16("cols");
  auto rows = in.u16("rows");
  if (!in.ok()) return in.reject();
  answer(call, pty_start(call.app(), *state, id, cwd, provider, session_uuid, resume, target, cols, rows));
}

void wrap_shell_start(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  auto cwd = in.text("cwd");
  auto target = in.optional<Target>("target").value_or(Target::local());
  auto cols = in.u16("cols");
  auto rows = in.u16("rows");
  if (!in.ok()) return in.reject();
  answer(call, shell_start(call.app(), *state, id, cwd, target, cols, rows));
}

void wrap_pty_write(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  auto data = in.text("data");
  if (!in.ok()) return in.reject();
  answer(call, pty_write(*state, id, data));
}

// Raw bytes from the page's terminal (a mouse report in the X10 encoding), one character a byte.
void wrap_pty_write_bytes(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  auto data = in.text("data");
  if (!in.ok()) return in.reject();
  auto bytes = bytes_of_byte_text(data);
  if (!bytes) return call.reject(kNotByteText);
  answer(call, pty_write(*state, id, *bytes));
}

void wrap_pty_resize(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  auto cols = in.u16("cols");
  auto rows = in.u16("rows");
  if (!in.ok()) return in.reject();
  answer(call, pty_resize(*state, id, cols, rows));
}

void wrap_pty_show(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  auto shown = in.flag("shown");
  if (!in.ok()) return in.reject();
  answer(call, pty_show(*state, id, shown));
}

// The page's acknowledgements of one task, every session's count in one call:
// {acks: [{id, events}, ...]}. Each entry is applied on its own, so that a malformed one or one of
// a session that has ended holds back no other; the call then answers the failure of the first
// such entry, naming it, once every good entry is applied.
void wrap_pty_ack(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto acks = in.required<std::vector<AckEntry>>("acks");
  if (!in.ok()) return in.reject();
  std::optional<std::string> failure;  // of the first entry that failed
  auto failed = [&](std::string text) {
    if (!failure) failure = std::move(text);
  };
  for (std::size_t i = 0; i < acks.size(); ++i) {
    if (!acks[i])
      failed(invalid_args_text("acks[" + std::to_string(i) + "]", call.command(), acks[i].error()));
    else if (auto acked = pty_ack(*state, acks[i]->id, acks[i]->events); !acked)
      failed(acked.error() + " : " + acks[i]->id);
  }
  if (failure) return call.reject(*failure);
  call.resolve(nullptr);
}

void wrap_pty_kill(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  if (!in.ok()) return in.reject();
  pty_kill(*state, id);
  call.resolve(nullptr);
}

void wrap_pty_kill_all(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  if (!in.ok()) return in.reject();
  pty_kill_all(*state, std::cerr);
  call.resolve(nullptr);
}

// The page's title of an agent session (its tab's), kept with its screen for the texts that
// name the agent outside the page. A session without a screen keeps nothing.
void wrap_pty_set_title(const StateStore& store, Call& call) {
  Args in(call);
  auto state = in.state(store.get());
  auto id = in.text("id");
  auto title = in.text("title");
  if (!in.ok()) return in.reject();
  state->screens->set_title(id, title);
  call.resolve(nullptr);
}

// Reads nothing, not even the state.
void wrap_provider_specs(Call& call) {
  std::vector<std::string> ids;
  for (const ProviderRow& row : provider_rows()) ids.emplace_back(row.id);
  call.resolve(Json(provider_specs(ids)));
}

}  // namespace

void register_terminal_commands(Dispatcher& table, const StateStore& store) {
  table.add("pty_start", with_store(store, wrap_pty_start));
  table.add("shell_start", with_store(store, wrap_shell_start));
  table.add("pty_write", with_store(store, wrap_pty_write));
  table.add("pty_write_bytes", with_store(store, wrap_pty_write_bytes));
  table.add("pty_resize", with_store(store, wrap_pty_resize));
  table.add("pty_show", with_store(store, wrap_pty_show));
  table.add("pty_ack", with_store(store, wrap_pty_ack));
  table.add("pty_kill", with_store(store, wrap_pty_kill));
  table.add("pty_kill_all", with_store(store, wrap_pty_kill_all));
  table.add("pty_set_title", with_store(store, wrap_pty_set_title));
  table.add("provider_specs", wrap_provider_specs);
}

}  // namespace varnolt
