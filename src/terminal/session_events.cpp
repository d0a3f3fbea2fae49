#include "terminal/session_events.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "sys/utf8_stream.hpp"
#include "terminal/screen_registry.hpp"
#include "terminal/session_step.hpp"

namespace varnolt {
namespace {

// What the output and the end of one session share: the decoder carries a character split
// between two chunks, and the events taken in and not yet handed on wait here.
struct SessionEvents {
  SessionEvents(EventSink& events, const std::string& id, std::optional<SessionStateHandles> agent,
                std::shared_ptr<FlowWindow> flow, std::shared_ptr<OutputBacklog> backlog)
      : events(events), id(id), agent(std::move(agent)), flow(std::move(flow)), backlog(std::move(backlog)) {}

  void take(std::string_view bytes) {
    if (released()) {
      if (backlog) backlog->fed(bytes.size());
      return;
    }
    while (!bytes.empty()) {
      std::string_view piece = bytes.substr(0, std::min(kScreenFeed, kEventChunk - open_bytes));
      if (agent) agent->screens->feed(id, piece, agent->generation);
      if (backlog) backlog->fed(piece.size());  // after the feed: until then a key waits
      decoder.decode_append(piece, open_text);
      open_bytes += piece.size();
      bytes.remove_prefix(piece.size());
      if (open_bytes == kEventChunk) close_event();
    }
  }

  void output(std::string_view bytes) {
    // A little output alone, nothing taken before it: the program answers the user.
    const bool prompt = open_bytes == 0 && texts.empty() && bytes.size() < kFloodRead;
    take(bytes);
    if (open_bytes > 0) close_event();
    // Waits while the page is behind: the host's queue is full, or the page terminal has not
    // processed a window of what it was sent. The program is held back by its terminal meanwhile.
    if (!texts.empty()) hand_on(lane_of(prompt));
    if (flow) flow->wait_for_room();
  }

  bool page_busy() const { return flow && flow->unacknowledged_bytes() > 0; }

  // The id was killed (its window closed with it): the program, which may outlive the kill for
  // its grace, owns the id no more, and what it writes is dropped, even when a new session
  // already holds the id.
  bool released() const { return flow && flow->closed(); }

  void exit() {
    session_step(id, "pty:data", [&] {
      if (open_bytes > 0) close_event();
      if (auto rest = decoder.finish(); !rest.empty()) {
        texts.push_back(std::move(rest));
        sizes.push_back(0);  // acknowledged like any other event
      }
      // Even with nothing left: what the host holds of the session goes before its end.
      hand_on(OutputLane::bulk);
    });
    if (agent) {
      // A session started under the id since this one was killed holds it now: its screen,
      // record, queue items and prompt stay, and the page's ends of the id are its own.
      bool told = true;
      session_step(id, "oubli de l'agent", [&] { told = agent->end(id); });
      if (!told) return;
      session_step(id, "agent:gone", [&] { events.emit("agent:gone", Json(id)); });
    }
    session_step(id, "pty:exit", [&] { events.emit("pty:exit", Json(id)); });
  }

  // The event under way is complete: it waits with the others of the pass.
  void close_event() {
    texts.push_back(std::exchange(open_text, {}));
    sizes.push_back(open_bytes);
    open_bytes = 0;
  }

  // Output that no page terminal shows is held by the host; a shown one's prompt goes ahead.
  OutputLane lane_of(bool prompt) const {
    if (flow && !flow->shown()) return OutputLane::held;
    return prompt ? OutputLane::prompt : OutputLane::bulk;
  }

  void hand_on(OutputLane lane) {
    if (released()) {
      texts.clear();
      sizes.clear();
      return;
    }
    // Counted as they are queued, not while the pass gathers them: the window then holds what
    // the page can have; and before, so that an acknowledgement always finds its event.
    if (flow)
      for (std::size_t bytes : sizes) flow->sent(bytes);
    sizes.clear();
    events.emit_output(id, std::exchange(texts, {}), lane);
  }

  EventSink& events;
  const std::string id;
  const std::optional<SessionStateHandles> agent;
  const std::shared_ptr<FlowWindow> flow;        // none: never held back
  const std::shared_ptr<OutputBacklog> backlog;  // none: nobody asks what the screen lacks
  Utf8StreamDecoder decoder;
  std::string open_text;           // of the event under way
  std::size_t open_bytes = 0;      // of output in it
  std::vector<std::string> texts;  // events complete and not yet handed on, in order
  std::vector<std::size_t> sizes;  // the output bytes of each of them
};

}  // namespace

SessionOutput session_events(EventSink& events, const std::string& id, std::optional<SessionStateHandles> agent,
                             std::shared_ptr<FlowWindow> flow, std::shared_ptr<OutputBacklog> backlog) {
  auto shared = std::make_shared<SessionEvents>(events, id, std::move(agent), std::move(flow), std::move(backlog));
  return {[shared](std::string_view bytes) { shared->output(bytes); },
          [shared](std::string_view bytes) { shared->take(bytes); }, [shared] { shared->exit(); },
          [shared] { return shared->page_busy(); }};
}

}  // namespace varnolt
