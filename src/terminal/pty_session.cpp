#include "terminal/pty_session.hpp"

#include <poll.h>
#include <signal.h>

#include <exception>
#include <iostream>
#include <thread>
#include <vector>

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

// The programs of sessions, signalled together.
std::vector<PtyChild*> programs_of(Sessions& sessions) {
  std::vector<PtyChild*> programs;
  for (auto& s : sessions) {
    guarded("fin de session", [&] {
      if (PtyChild* program = s->program()) programs.push_back(program);
    });
  }
  return programs;
}

constexpr std::chrono::milliseconds kRound{20};

}  // namespace

void finish_sessions(Sessions& sessions, std::chrono::milliseconds grace, const std::function<bool()>& others_alive) {
  const std::vector<PtyChild*> programs = programs_of(sessions);
  guarded("raccrochage", [&] { PtyChild::signal_sessions(programs, SIGHUP); });
  const auto deadline = std::chrono::steady_clock::now() + grace;
  // Most programs end on the hang-up; wait for that, at most until the deadline. Each round asks
  // the programs, then, once none runs, scans once for what else of all the sessions lives.
  std::vector<TerminalSession*> running;
  for (auto& s : sessions) running.push_back(s.get());
  bool left = true;
  while (std::chrono::steady_clock::now() < deadline) {
    std::erase_if(running, [](TerminalSession* s) {
      bool still = false;
      guarded("attente de la fin", [&] { still = s->still_running(std::chrono::milliseconds(0)); });
      return !still;
    });
    bool alive = true;
    if (running.empty()) guarded("attente de la fin", [&] { alive = PtyChild::members_alive(programs); });
    if (!alive) {
      left = false;
      break;
    }
    std::this_thread::sleep_for(kRound);
  }
  if (others_alive) {
    guarded("attente de la fin", [&] {
      while (std::chrono::steady_clock::now() < deadline && others_alive()) std::this_thread::sleep_for(kRound);
    });
  }
  // With nothing of the sessions alive, none can start anything: no kill is needed.
  if (left) guarded("fin de session", [&] { PtyChild::signal_sessions(programs, SIGKILL); });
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

void PtySession::hang_up() { writer_.reset(); }

PtyChild* PtySession::program() { return child_.get(); }

bool PtySession::still_running(std::chrono::milliseconds wait) {
  if (!child_) return false;
  pollfd p{child_->pidfd(), POLLIN, 0};
  return ::poll(&p, 1, static_cast<int>(wait.count())) != 1;  // an interrupted wait asks again later
}

void PtySession::kill_rest(std::chrono::milliseconds reap_wait) {
  if (child_) {
    // The reader reaps too; whoever comes first does it.
    pollfd p{child_->pidfd(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(reap_wait.count()));
    child_->try_reap();
  }
  master_.reset();
}

void end_sessions(Sessions sessions) {
  if (sessions.empty()) return;
  // At once: no more input reaches the programs. The scans of the processes wait for the thread.
  for (auto& s : sessions) s->hang_up();
  auto job = std::make_shared<Sessions>(std::move(sessions));
  if (!start_thread("pty-hangup", [job] { finish_sessions(*job, kKillGrace); })) {
    // No thread to wait on: end them now rather than leave them running.
    guarded("fin de session", [&] { PtyChild::signal_sessions(programs_of(*job), SIGKILL); });
    for (auto& s : *job) guarded("fin de session", [&] { s->kill_rest(std::chrono::milliseconds(0)); });
  }
}

}  // namespace varnolt
