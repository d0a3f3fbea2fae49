#include "terminal/session_events.hpp"

#include <memory>
#include <vector>

#include "terminal/pty_data.hpp"
#include "terminal/screen_registry.hpp"
#include "terminal/session_step.hpp"

namespace varnolt {
namespace {

// What the output and the end of one session share: the payload writer carries a character split
// between two chunks.
struct SessionEvents {
  SessionEvents(EventSink& events, const std::string& id, std::optional<SessionStateHandles> agent)
      : events(events), id(id), agent(std::move(agent)), payloads(id) {}

  void output(std::string_view bytes) {
    std::vector<std::string> texts;
    texts.reserve(bytes.size() / kEventChunk + 1);
    for (std::size_t at = 0; at < bytes.size(); at += kEventChunk) {
      std::string_view chunk = bytes.substr(at, kEventChunk);
      if (agent) agent->screens->feed(id, chunk);
      texts.push_back(payloads.next(chunk));
    }
    // Waits while the page is behind.
    events.emit_bounded_json_all("pty:data", std::move(texts));
  }

  void exit() {
    session_step(id, "pty:data", [&] {
      if (auto rest = payloads.last()) events.emit_bounded_json("pty:data", std::move(*rest));
    });
    if (agent) {
      session_step(id, "oubli de l'agent", [&] { agent->forget(id); });
      session_step(id, "agent:gone", [&] { events.emit("agent:gone", Json(id)); });
    }
    session_step(id, "pty:exit", [&] { events.emit("pty:exit", Json(id)); });
  }

  EventSink& events;
  const std::string id;
  const std::optional<SessionStateHandles> agent;
  PtyDataPayloads payloads;
};

}  // namespace

SessionOutput session_events(EventSink& events, const std::string& id, std::optional<SessionStateHandles> agent) {
  auto shared = std::make_shared<SessionEvents>(events, id, std::move(agent));
  return {[shared](std::string_view bytes) { shared->output(bytes); }, [shared] { shared->exit(); }};
}

}  // namespace varnolt
