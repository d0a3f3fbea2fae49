#include "terminal/pty_reader_loop.hpp"

#include <poll.h>

#include <thread>

#include "terminal/pty_data.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {

void run_reader_loop(ReaderJob job) {
  std::vector<char> buffer(kReadChunk, 0);
  PtyDataPayloads payloads(job.id);
  while (std::size_t n = job.reader->read(buffer.data(), buffer.size())) {
    // What is already readable behind this read joins it: one event instead of many.
    while (n < buffer.size()) {
      std::size_t more = job.reader->read_ready(buffer.data() + n, buffer.size() - n);
      if (more == 0) break;
      n += more;
    }
    std::string_view bytes(buffer.data(), n);
    if (job.agent) job.agent->screens->feed(job.id, bytes);
    // Waits while the page is behind: the program is slowed through its terminal instead.
    job.app->emit_bounded_json("pty:data", payloads.next(bytes));
  }
  if (auto rest = payloads.last()) job.app->emit_bounded_json("pty:data", std::move(*rest));
  job.reader->close();
  if (job.agent) {
    job.agent->forget(job.id);
    job.app->emit("agent:gone", Json(job.id));
  }
  job.app->emit("pty:exit", Json(job.id));
  // The program may outlive its output (it closed the terminal): wait for it, then reap it.
  while (!job.child->try_reap()) {
    pollfd p{job.child->pidfd(), POLLIN, 0};
    if (::poll(&p, 1, -1) == 1 && !job.child->try_reap()) break;  // not ours to reap
  }
}

Status start_reader_thread(ReaderJob job) {
  auto owned = std::make_shared<ReaderJob>(std::move(job));
  try {
    std::thread([owned] {
      try {
        run_reader_loop(std::move(*owned));
      } catch (...) {
      }
    }).detach();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return {};
}

}  // namespace varnolt
