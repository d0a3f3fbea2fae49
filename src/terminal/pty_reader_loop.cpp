#include "terminal/pty_reader_loop.hpp"

#include <malloc.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

#include "sys/thread.hpp"
#include "terminal/session_step.hpp"

namespace varnolt {
namespace {

// Passes of reads, each handed on at its end. The terminal hands a read only what arrived since
// the last one, often under a KiB at a system call and a wake-up each. So when a pass begins
// with a large read, the program floods: each read is taken in (its screen fed, its text
// written) and, when the terminal has nothing more yet, the pass waits for more, so that its
// event gathers many reads; the pass ends when it is full, when its time is up, or when a wait
// finds nothing (a short wait while the page has nothing left to do). A pass that begins with a
// small read ends with it: a lone write (a key's echo, a prompt) is handed on without any wait.
void stream_output(ReaderJob& job) {
  const auto& take = job.callbacks.take ? job.callbacks.take : job.callbacks.output;
  const auto& busy = job.callbacks.page_busy;
  std::vector<char> buffer(kReadBuffer, 0);
  const auto room = [&](std::size_t passed) { return std::min(kReadBuffer, kReadBatch - passed); };
  while (std::size_t n = job.reader->read(buffer.data(), buffer.size())) {
    if (n >= kFloodRead) {
      const auto start = std::chrono::steady_clock::now();
      for (std::size_t passed = 0; n > 0 && passed + n < kReadBatch;) {
        take(std::string_view(buffer.data(), n));
        passed += n;
        n = job.reader->read_ready(buffer.data(), room(passed));
        if (n > 0) continue;
        const bool page_busy = busy && busy();
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
            start + (page_busy ? kBusyGatherTime : kGatherTime) - std::chrono::steady_clock::now());
        if (left.count() > 0)
          n = job.reader->read_within(buffer.data(), room(passed), page_busy ? left : std::min(left, kGatherWait));
      }
    }
    // May wait while the page is behind: the program is slowed through its terminal instead.
    job.callbacks.output(std::string_view(buffer.data(), n));
  }
}

void end_session(ReaderJob& job) {
  session_step(job.id, "fermeture du terminal", [&] { job.reader->close(); });
  session_step(job.id, "fin de la sortie", [&] { job.callbacks.exit(); });
  // The program may outlive its output (it closed the terminal): wait for it, then reap it.
  session_step(job.id, "attente du programme", [&] {
    while (!job.child->try_reap()) {
      pollfd p{job.child->pidfd(), POLLIN, 0};
      if (::poll(&p, 1, -1) == 1 && !job.child->try_reap()) break;  // not ours to reap
    }
  });
}

// What the session's output took is freed by now, but the heap the thread allocated from keeps
// it for whoever comes next: a flood's events leave hundreds of KiB in each. It goes back to
// the system when a session ends; one trim at a time, as many sessions may end together.
void give_back_freed_memory() {
  static std::atomic<bool> trimming{false};
  if (trimming.exchange(true)) return;
  ::malloc_trim(0);
  trimming.store(false);
}

}  // namespace

void run_reader_loop(ReaderJob job) {
  // A failed read or feed ends the output early; the session's end is still told and reaped.
  session_step(job.id, "lecture interrompue", [&] { stream_output(job); });
  end_session(job);
}

Status start_reader_thread(ReaderJob job) {
  auto owned = std::make_shared<ReaderJob>(std::move(job));
  return start_thread("pty-reader", [owned] {
    run_reader_loop(std::move(*owned));
    give_back_freed_memory();
  });
}

}  // namespace varnolt
