#include "terminal/pty_session.hpp"

#include <poll.h>
#include <signal.h>

#include <thread>

#include "sys/thread.hpp"

namespace varnolt {
namespace {

struct HungUp {
  PtyFd master;  // kept open until the end, so that the terminal's device cannot be reused
  std::shared_ptr<PtyChild> child;
};

void finish(std::vector<HungUp>& sessions) {
  auto deadline = std::chrono::steady_clock::now() + kKillGrace;
  // Most programs end on SIGHUP; wait for that, at most the grace.
  for (auto& s : sessions) {
    while (s.child->session_alive() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{s.child->pidfd(), POLLIN, 0};
      ::poll(&p, 1, 20);
    }
  }
  for (auto& s : sessions) {
    if (s.child->session_alive()) s.child->signal_session(SIGKILL);
    // The reader reaps too; whoever comes first does it.
    pollfd p{s.child->pidfd(), POLLIN, 0};
    ::poll(&p, 1, 1000);
    s.child->try_reap();
    s.master.reset();
  }
}

}  // namespace

void end_sessions(std::vector<PtySession> sessions) {
  if (sessions.empty()) return;
  std::vector<HungUp> hung;
  for (auto& s : sessions) {
    if (s.child) s.child->signal_session(SIGHUP);
    s.writer.reset();
    if (s.child) hung.push_back({std::move(s.master), std::move(s.child)});
  }
  auto job = std::make_shared<std::vector<HungUp>>(std::move(hung));
  if (!start_thread("pty-hangup", [job] { finish(*job); })) {
    // No thread to wait on: end them now rather than leave them running.
    for (auto& s : *job) {
      s.child->signal_session(SIGKILL);
      s.child->try_reap();
    }
  }
}

}  // namespace varnolt
