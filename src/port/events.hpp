// Events to the page: what a background producer (a reader loop, a watcher) needs of the host and
// nothing more. The window's host implements it; tests use a recording double (tests/support).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sys/json.hpp"

namespace varnolt {

// The way an output stream's events go to the page.
enum class OutputLane {
  bulk,    // in order behind the events already waiting
  prompt,  // a key's echo (a little output after a quiet moment): ahead of the bulk events, never
           // waiting for room, unless bulk events of the same stream wait, which it then follows
  held,    // no page terminal shows the stream: kept, and handed on together with every held
           // stream's output a few times a second, so that their output wakes the page rarely
};

class EventSink {
 public:
  virtual ~EventSink() = default;

  // Queues an event for every listener of the page; callable from any thread, never blocks.
  // Events reach the page in the order they were emitted, each delivered on its own.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Like emit, but waits while the host's event queue holds more than its byte bound, so that a
  // flooding producer (a terminal reader) is slowed down instead of growing memory.
  virtual void emit_bounded(std::string_view event, const Json& payload) = 0;
  // The "pty:data" events {"id": stream, "data": text} of one terminal session's output, a text
  // (valid UTF-8) each, queued together in the lane the stream's output takes. An output in the
  // bulk or prompt lane first hands on what the stream held, in order, even when it carries no
  // text (the end of a session's output does so before its last events). The window's host
  // waits once for room for all of them and wakes the page's delivery once; by default each is
  // emitted alone.
  virtual void emit_output(std::string_view stream, std::vector<std::string> texts, OutputLane lane) {
    (void)lane;
    for (auto& text : texts) {
      Json payload = Json::object();
      payload["id"] = std::string(stream);
      payload["data"] = std::move(text);
      emit_bounded("pty:data", payload);
    }
  }
};

}  // namespace varnolt
