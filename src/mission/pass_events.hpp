// The events of one detection pass on their way to the page. The queue's first snapshot of the
// pass goes at once, in its place among the others; any later ones of the same pass make one, the
// last, sent when the pass ends: menus that come to many agents in one pass cost the page two
// snapshots instead of one a menu, each the whole queue. Every other event goes at once.
#pragma once

#include <optional>

#include "port/events.hpp"

namespace varnolt {

class PassEvents final : public EventSink {
 public:
  explicit PassEvents(EventSink& page) : page_(page) {}

  void emit(std::string_view event, const Json& payload) override;
  void emit_bounded(std::string_view event, const Json& payload) override { page_.emit_bounded(event, payload); }

  // The pass ends: the queue's last snapshot, when one is kept.
  void flush();

 private:
  EventSink& page_;
  bool queue_sent_ = false;
  std::optional<Json> queue_kept_;
};

}  // namespace varnolt
