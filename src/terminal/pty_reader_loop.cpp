#include "terminal/pty_reader_loop.hpp"

#include <poll.h>

#include <vector>

#include "sys/thread.hpp"
#include "terminal/session_step.hpp"

namespace varnolt {
namespace {

void stream_output(ReaderJob& job) {
  std::vector<char> buffer(kReadBatch, 0);
  while (std::size_t n = job.reader->read(buffer.data(), buffer.size())) {
    // What is already readable behind this read joins it: one pass instead of many.
    while (n < buffer.size()) {
      std::size_t more = job.reader->read_ready(buffer.data() + n, buffer.size() - n);
      if (more == 0) break;
      n += more;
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

}  // namespace

void run_reader_loop(ReaderJob job) {
  // A failed read or feed ends the output early; the session's end is still told and reaped.
  session_step(job.id, "lecture interrompue", [&] { stream_output(job); });
  end_session(job);
}

Status start_reader_thread(ReaderJob job) {
  auto owned = std::make_shared<ReaderJob>(std::move(job));
  return start_thread("pty-reader", [owned] { run_reader_loop(std::move(*owned)); });
}

}  // namespace varnolt
