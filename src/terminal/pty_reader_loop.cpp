#include "terminal/pty_reader_loop.hpp"

#include <poll.h>

#include <thread>

#include "sys/utf8_stream.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

Json data_payload(const std::string& id, std::string text) {
  Json payload = Json::object();
  payload["id"] = id;
  payload["data"] = std::move(text);
  return payload;
}

}  // namespace

void run_reader_loop(ReaderJob job) {
  std::vector<char> buffer(kReadChunk, 0);
  // A character split between two reads is carried to the next one, never shown as U+FFFD.
  Utf8StreamDecoder decoder;
  while (std::size_t n = job.reader->read(buffer.data(), buffer.size())) {
    std::string_view bytes(buffer.data(), n);
    if (job.agent) job.agent->screens->feed(job.id, bytes);
    // Waits while the page is behind: the program is slowed through its terminal instead.
    job.app->emit_bounded("pty:data", data_payload(job.id, decoder.decode(bytes)));
  }
  if (std::string rest = decoder.finish(); !rest.empty())
    job.app->emit_bounded("pty:data", data_payload(job.id, std::move(rest)));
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
