#include "terminal/run_end.hpp"

#include <signal.h>

#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "sys/run_record.hpp"
#include "sys/thread.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/session_members.hpp"
#include "terminal/terminal_state.hpp"

namespace varnolt {
namespace {

// This run's record: one per process, held until its end.
struct ThisRun {
  std::mutex mutex;
  std::optional<RunRecord> record;
};

ThisRun& this_run() {
  static auto* run = new ThisRun;  // never destroyed: detached threads may outlive main
  return *run;
}

SessionMembers marks_of(const std::string& token) { return {.mark = run_mark_prefix(token), .mark_is_prefix = true}; }

// A hang-up, at most `grace` for them to end, SIGKILL to what is left.
void end_members(const SessionMembers& members, std::chrono::milliseconds grace, ProcessTable& processes) {
  if (signal_members(processes, members, SIGHUP) == 0) return;
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (std::chrono::steady_clock::now() < deadline && signal_members(processes, members, std::nullopt) > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  (void)signal_members(processes, members, SIGKILL);
}

}  // namespace

Status start_run(const std::filesystem::path& folder, ProcessTable& processes) {
  auto claimed = RunRecord::claim(folder, run_token());
  if (claimed) {
    std::lock_guard lock(this_run().mutex);
    this_run().record = std::move(*claimed);
  }
  auto sweep = [folder, &processes] {
    auto swept =
        for_each_ended_run(folder, [&](const std::string& token) { end_run_jobs(token, kKillGrace, processes); });
    if (!swept) std::cerr << "[pty] exécutions terminées illisibles : " << swept.error() << std::endl;
  };
  if (!start_thread("run-leftovers", sweep)) sweep();
  if (!claimed) return fail(claimed.error());
  return {};
}

void end_run_jobs(const std::string& token, std::chrono::milliseconds grace, ProcessTable& processes) {
  end_members(marks_of(token), grace, processes);
}

void end_marked_jobs(const std::string& mark, std::chrono::milliseconds grace, ProcessTable& processes) {
  if (mark.empty()) return;
  end_members({.mark = mark}, grace, processes);
}

void end_run(TerminalState& state, ProcessTable& processes) {
  PtyTable taken;
  state.ptys.with([&](PtyTable& table) { taken.swap(table); });
  std::vector<std::unique_ptr<TerminalSession>> sessions;
  for (auto& [id, session] : taken) sessions.push_back(std::move(session));
  for (auto& s : sessions) s->hang_up();
  // Jobs of sessions ended just before (their batch may still be in its grace) carry a mark of
  // the run too: they get the same hang-up and the same end.
  const SessionMembers members = marks_of(run_token());
  (void)signal_members(processes, members, SIGHUP);
  finish_sessions(sessions, kKillGrace, [&] { return signal_members(processes, members, std::nullopt) > 0; });
  (void)signal_members(processes, members, SIGKILL);
  std::lock_guard lock(this_run().mutex);
  if (this_run().record) this_run().record->release();
  this_run().record.reset();
}

}  // namespace varnolt
