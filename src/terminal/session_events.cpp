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
  SessionEvents(EventSink& events, const std::string& id, std::optional<SessionStateHandles> agent,
                std::shared_ptr<FlowWindow> flow)
      : events(events), id(id), agent(std::move(agent)), flow(std::move(flow)), payloads(id) {}

  void output(std::string_view bytes) {
    std::vector<std::string> texts;
    texts.reserve(bytes.size() / kEventChunk + 1);
    for (std::size_t at = 0; at < bytes.size(); at += kEventChunk) {
      std::string_view chunk = bytes.substr(at, kEventChunk);
      if (agent) agent->screens->feed(id, chunk);
      texts.push_back(payloads.next(chunk));
      // Counted before it is queued, so that its acknowledgement always finds it.
      if (flow) flow->sent(chunk.size());
    }
    // Waits while the page is behind: the host's queue is full, or the page terminal has not
    // processed a window of what it was sent. The program is held back by its terminal meanwhile.
    events.emit_bounded_json_all("pty:data", std::move(texts));
    if (flow) flow->wait_for_room();
  }

  void exit() {
    session_step(id, "pty:data", [&] {
      if (auto rest = payloads.last()) {
        if (flow) flow->sent(0);  // acknowledged like any other event
        events.emit_bounded_json("pty:data", std::move(*rest));
      }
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
  const std::shared_ptr<FlowWindow> flow;  // none: never held back
  PtyDataPayloads payloads;
};

}  // namespace

SessionOutput session_events(EventSink& events, const std::string& id, std::optional<SessionStateHandles> agent,
                             std::shared_ptr<FlowWindow> flow) {
  auto shared = std::make_shared<SessionEvents>(events, id, std::move(agent), std::move(flow));
  return {[shared](std::string_view bytes) { shared->output(bytes); }, [shared] { shared->exit(); }};
}

}  // namespace varnolt
