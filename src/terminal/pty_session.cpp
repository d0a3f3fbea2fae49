#include "terminal/pty_session.hpp"

#include <poll.h>
#include <signal.h>

#include "sys/thread.hpp"
#include "terminal/pty_reader_loop.hpp"

namespace varnolt {
namespace {

using Sessions = std::vector<std::unique_ptr<TerminalSession>>;

void finish(Sessions& sessions) {
  auto deadline = std::chrono::steady_clock::now() + kKillGrace;
  // Most programs end on the hang-up; wait for that, at most the grace.
  for (auto& s : sessions) {
    while (std::chrono::steady_clock::now() < deadline && s->still_running(std::chrono::milliseconds(20))) {
    }
  }
  for (auto& s : sessions) s->kill_rest(std::chrono::milliseconds(1000));
}

}  // namespace

Status PtySession::start_output(SessionOutput callbacks) {
  if (!reader_) return fail("sortie du terminal déjà lue");
  ReaderJob job;
  job.id = id_;
  job.reader = std::move(reader_);
  job.child = child_;
  job.callbacks = std::move(callbacks);
  return start_reader_thread(std::move(job));
}

Status PtySession::write(std::string_view data) {
  if (!writer_) return fail("session PTY terminée");  // hung up: it takes no more input
  return writer_->write(data);
}

Status PtySession::resize(PtySize size) { return resize_pty(master_.get(), size); }

bool PtySession::output_shown() const { return backlog_ && master_ && backlog_->all_shown(master_.get()); }

void PtySession::hang_up() {
  if (child_) child_->signal_session(SIGHUP);
  writer_.reset();
}

bool PtySession::still_running(std::chrono::milliseconds wait) {
  if (!child_ || !child_->session_alive()) return false;
  pollfd p{child_->pidfd(), POLLIN, 0};
  ::poll(&p, 1, static_cast<int>(wait.count()));
  return child_->session_alive();
}

void PtySession::kill_rest(std::chrono::milliseconds reap_wait) {
  if (child_) {
    if (child_->session_alive()) child_->signal_session(SIGKILL);
    // The reader reaps too; whoever comes first does it.
    pollfd p{child_->pidfd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(reap_wait.count()));
    child_->try_reap();
  }
  master_.reset();
}

void end_sessions(Sessions sessions) {
  if (sessions.empty()) return;
  for (auto& s : sessions) s->hang_up();
  auto job = std::make_shared<Sessions>(std::move(sessions));
  if (!start_thread("pty-hangup", [job] { finish(*job); })) {
    // No thread to wait on: end them now rather than leave them running.
    for (auto& s : *job) s->kill_rest(std::chrono::milliseconds(0));
  }
}

}  // namespace varnolt
