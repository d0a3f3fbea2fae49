#include "terminal/pty_reader_loop.hpp"

#include <poll.h>

#include <exception>
#include <iostream>

#include "sys/thread.hpp"
#include "terminal/pty_data.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

// One step of a session's end; a failing step is written on standard error and the next one
// still runs, so that the page always hears of the end and the program is always reaped.
template <class Step>
void end_step(const std::string& id, const char* what, Step step) {
  try {
    step();
  } catch (const std::exception& e) {
    std::cerr << "session " << id << " : " << what << " : " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "session " << id << " : " << what << " : exception inconnue" << std::endl;
  }
}

void stream_output(ReaderJob& job) {
  std::vector<char> buffer(kReadChunk, 0);
  PtyDataPayloads payloads(job.id);
  // Waits before each read while the page terminal is a window behind.
  auto next_read = [&] {
    if (job.flow) job.flow->wait_for_room();
    return job.reader->read(buffer.data(), buffer.size());
  };
  while (std::size_t n = next_read()) {
    // What is already readable behind this read joins it: one event instead of many.
    while (n < buffer.size()) {
      std::size_t more = job.reader->read_ready(buffer.data() + n, buffer.size() - n);
      if (more == 0) break;
      n += more;
    }
    std::string_view bytes(buffer.data(), n);
    if (job.agent) job.agent->screens->feed(job.id, bytes);
    if (job.flow) job.flow->sent(n);
    // Waits while the page is behind: the program is slowed through its terminal instead.
    job.events->emit_bounded_json("pty:data", payloads.next(bytes));
  }
  if (auto rest = payloads.last()) {
    if (job.flow) job.flow->sent(0);  // the page acknowledges it like any other
    job.events->emit_bounded_json("pty:data", std::move(*rest));
  }
}

void end_session(ReaderJob& job) {
  end_step(job.id, "fermeture du terminal", [&] { job.reader->close(); });
  if (job.agent) {
    end_step(job.id, "oubli de l'agent", [&] { job.agent->forget(job.id); });
    end_step(job.id, "agent:gone", [&] { job.events->emit("agent:gone", Json(job.id)); });
  }
  end_step(job.id, "pty:exit", [&] { job.events->emit("pty:exit", Json(job.id)); });
  // The program may outlive its output (it closed the terminal): wait for it, then reap it.
  end_step(job.id, "attente du programme", [&] {
    while (!job.child->try_reap()) {
      pollfd p{job.child->pidfd(), POLLIN, 0};
      if (::poll(&p, 1, -1) == 1 && !job.child->try_reap()) break;  // not ours to reap
    }
  });
}

}  // namespace

void run_reader_loop(ReaderJob job) {
  // A failed read or feed ends the output early; the session's end is still told and reaped.
  end_step(job.id, "lecture interrompue", [&] { stream_output(job); });
  end_session(job);
}

Status start_reader_thread(ReaderJob job) {
  auto owned = std::make_shared<ReaderJob>(std::move(job));
  return start_thread("pty-reader", [owned] { run_reader_loop(std::move(*owned)); });
}

}  // namespace varnolt
