#include "terminal/pty_session.hpp"

#include <poll.h>
#include <signal.h>

#include <exception>
#include <iostream>
#include <thread>

#include "sys/thread.hpp"
#include "terminal/pty_reader_loop.hpp"

namespace varnolt {
namespace {

using Sessions = std::vector<std::unique_ptr<TerminalSession>>;

// One session's step, kept from the others': whatever it throws, the rest of the batch is still
// ended.
template <class Step>
void guarded(const char* what, Step&& step) {
  try {
    step();
  } catch (const std::exception& ex) {
    std::cerr << "[pty] " << what << " : " << ex.what() << std::endl;
  } catch (...) {
    std::cerr << "[pty] " << what << " : exception inconnue" << std::endl;
  }
}

}  // namespace

void finish_sessions(Sessions& sessions, std::chrono::steady_clock::time_point deadline,
                     const std::function<bool()>& others_alive) {
  // Most programs end on the hang-up; wait for that, at most until the deadline.
  for (auto& s : sessions) {
    guarded("attente de la fin", [&] {
      while (std::chrono::steady_clock::now() < deadline && s->still_running(std::chrono::milliseconds(20))) {
      }
    });
  }
  if (others_alive) {
    guarded("attente de la fin", [&] {
      while (std::chrono::steady_clock::now() < deadline && others_alive())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  }
  for (auto& s : sessions) guarded("fin de session", [&] { s->kill_rest(std::chrono::milliseconds(1000)); });
}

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
  // Once the program has exited its pidfd answers at once: the wait is then a pause, so that
  // jobs left behind are not scanned for in a busy loop.
  if (::poll(&p, 1, 0) == 1)
    std::this_thread::sleep_for(wait);
  else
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
  if (!start_thread("pty-hangup", [job] { finish_sessions(*job, std::chrono::steady_clock::now() + kKillGrace); })) {
    // No thread to wait on: end them now rather than leave them running.
    for (auto& s : *job) s->kill_rest(std::chrono::milliseconds(0));
  }
}

}  // namespace varnolt
