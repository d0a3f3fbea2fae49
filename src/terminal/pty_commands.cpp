#include "terminal/pty_commands.hpp"

#include <cstdlib>
#include <ostream>

#include "terminal/command_line.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/screen_registry.hpp"
#include "terminal/session_events.hpp"
#include "terminal/session_members.hpp"
#include "terminal/terminal_state.hpp"

namespace varnolt {
namespace {

PtyStartFault& start_fault() {
  static PtyStartFault fault;
  return fault;
}

std::optional<std::string> injected(std::string_view step, const PtyChild& child) {
  if (!start_fault()) return std::nullopt;
  return start_fault()(step, child.pid());
}

std::optional<std::string> distro_of(const Target& target) {
  if (target.is_wsl()) return target.distro;
  return std::nullopt;
}

bool has_session(TerminalState& state, const std::string& id) {
  return state.ptys.with([&](PtyTable& table) { return table.contains(id); });
}

std::optional<ProviderSettings> stored_options(TerminalState& state, const std::string& provider) {
  if (!state.provider_settings) return std::nullopt;
  return state.provider_settings(provider);
}

// Spawns the command in the pair and starts its reader; on any failure after the spawn the
// program is killed and reaped before the error is answered, so that nothing runs unseen.
Status start_session(AppHandle& app, TerminalState& state, const std::string& id, PtyPair& pair,
                     const PtyCommand& command, std::optional<SessionStateHandles> agent) {
  // Every process an agent starts carries its session's mark, whatever session or terminal it
  // moves to, and ends with the session. A shell ends as a terminal window's does: what the user
  // detached from it is theirs, and carries no mark.
  auto child = agent ? pair.spawn(command, new_session_mark(), SessionEnd::every_process)
                     : pair.spawn(command, {}, SessionEnd::hang_up);
  if (!child) return fail(child.error());
  auto abandon = [&](std::string text) -> Status {
    (*child)->kill_and_reap_now();
    return fail(std::move(text));
  };
  auto reader_fd = pair.clone_master();
  if (auto fault = injected("reader", **child)) reader_fd = fail(*fault);
  if (!reader_fd) return abandon(reader_fd.error());
  auto writer_fd = pair.clone_master();
  if (auto fault = injected("writer", **child)) writer_fd = fail(*fault);
  if (!writer_fd) return abandon(writer_fd.error());
  auto writer = PtyWriter::start(std::move(*writer_fd), kWriteQueueBound);
  if (!writer) return abandon(writer.error());

  // An agent's keys are chosen from its screen: what the screen lacks of the output is counted.
  auto backlog = agent ? std::make_shared<OutputBacklog>() : nullptr;
  auto session = std::make_unique<PtySession>(id, std::move(*writer), pair.take_master(),
                                              std::make_unique<PtyReader>(std::move(*reader_fd), *child, backlog),
                                              *child, backlog);
  auto flow = std::make_shared<FlowWindow>();
  if (auto fault = injected("thread", **child)) return abandon(*fault);
  if (auto started = session->start_output(session_events(app, id, std::move(agent), flow, backlog)); !started)
    return abandon(started.error());

  std::vector<std::unique_ptr<TerminalSession>> replaced;
  state.ptys.with([&](PtyTable& table) {
    if (auto it = table.find(id); it != table.end()) {
      replaced.push_back(std::move(it->second));
      table.erase(it);
    }
    table.emplace(id, std::move(session));
  });
  state.flows.put(id, std::move(flow));
  end_sessions(std::move(replaced));
  return {};
}

}  // namespace

void set_pty_start_fault_for_tests(PtyStartFault fault) { start_fault() = std::move(fault); }

std::string login_shell() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell ? shell : "/bin/bash";
}

Status pty_start(AppHandle& app, TerminalState& state, const std::string& id, const std::string& cwd,
                 const std::string& provider, const std::optional<std::string>& session_uuid, bool resume,
                 const Target& target, std::uint16_t cols, std::uint16_t rows) {
  auto distro = distro_of(target);
  if (has_session(state, id)) return {};
  auto handles = SessionStateHandles::claim(state, id);
  // Registered before anything starts, so that the first output finds its screen.
  state.screens->register_screen(id, provider, cwd, rows, cols, handles.generation);
  auto failed = [&](std::string text) -> Status {
    handles.end(id);
    return fail(std::move(text));
  };
  auto pair = PtyPair::open({rows, cols});
  if (!pair) return failed(pair.error());
  auto command = build_agent_command(provider, distro, cwd, session_uuid, resume, stored_options(state, provider));
  if (!command) return failed(command.error());
  if (auto started = start_session(app, state, id, *pair, *command, handles); !started) return failed(started.error());
  // Its program's release, asked once per path; a program inside WSL cannot be asked from here.
  if (state.versions) state.versions->note_session(id, distro ? std::nullopt : local_program_path(*command));
  return {};
}

Status shell_start(AppHandle& app, TerminalState& state, const std::string& id, const std::string& cwd,
                   const Target& target, std::uint16_t cols, std::uint16_t rows) {
  auto distro = distro_of(target);
  if (has_session(state, id)) return {};
  auto pair = PtyPair::open({rows, cols});
  if (!pair) return fail(pair.error());
  return start_session(app, state, id, *pair, build_shell_command(distro, cwd, login_shell()), std::nullopt);
}

Status pty_write(TerminalState& state, const std::string& id, const std::string& data) {
  // The table's lock only finds the session; its own writer keeps the order of writes and
  // never waits for the program to read.
  return state.ptys.with([&](PtyTable& table) -> Status {
    auto it = table.find(id);
    if (it == table.end()) return fail(kUnknownSessionText);
    return it->second->write(data);
  });
}

Status pty_write_if_shown(TerminalState& state, const std::string& id, const std::string& data,
                          const std::function<bool(const std::vector<std::string>&)>& still_shown) {
  return state.ptys.with([&](PtyTable& table) -> Status {
    auto it = table.find(id);
    if (it == table.end()) return fail(kUnknownSessionText);
    Status out = fail(kScreenChangedText);
    // ptys then screens, the one nesting: no output lands on the screen between the look and
    // the write, and the screen must hold all the program wrote, or the key could land on what
    // it drew since.
    state.screens->with_lines(id, [&](const std::vector<std::string>& lines) {
      if (!it->second->output_shown())
        out = fail(kOutputWaitsText);
      else if (still_shown(lines))
        out = it->second->write(data);
    });
    return out;
  });
}

Status pty_resize(TerminalState& state, const std::string& id, std::uint16_t cols, std::uint16_t rows) {
  return state.ptys.with([&](PtyTable& table) -> Status {
    auto it = table.find(id);
    if (it == table.end()) return fail(kUnknownSessionText);
    if (auto resized = it->second->resize({rows, cols}); !resized) return resized;
    state.screens->resize(id, rows, cols);  // ptys then screens: the one nesting
    return {};
  });
}

Status pty_show(TerminalState& state, const std::string& id, bool shown) {
  auto window = state.flows.find(id);
  if (!window) return fail(kUnknownSessionText);
  window->show(shown);
  return {};
}

void pty_kill(TerminalState& state, const std::string& id) {
  state.ptys.with([&](PtyTable& table) {
    auto it = table.find(id);
    if (it == table.end()) return;
    std::vector<std::unique_ptr<TerminalSession>> ended;
    ended.push_back(std::move(it->second));
    table.erase(it);
    end_sessions(std::move(ended));
  });
  state.flows.close(id);
  SessionStateHandles::of(state).forget(id);
}

void pty_kill_all(TerminalState& state, std::ostream& err) {
  PtyTable taken;
  state.ptys.with([&](PtyTable& table) { taken.swap(table); });
  std::vector<std::unique_ptr<TerminalSession>> sessions;
  for (auto& [id, session] : taken) sessions.push_back(std::move(session));
  const std::size_t count = sessions.size();
  end_sessions(std::move(sessions));
  state.flows.close_all();
  SessionStateHandles::of(state).forget_all();
  if (count > 0) err << "[pty] reset au boot : " << count << " session(s) PTY orpheline(s) tuée(s)\n" << std::flush;
}

Status pty_ack(TerminalState& state, const std::string& id, std::uint32_t events) {
  auto window = state.flows.find(id);
  if (!window) return fail(kUnknownSessionText);
  window->acknowledge(events);
  return {};
}

}  // namespace varnolt
