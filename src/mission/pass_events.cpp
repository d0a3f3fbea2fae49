/*
 * Forwards events to the page but holds back repeated queue snapshots, newest only, until flush.
 */
#include "mission/pass_events.hpp"

#include <utility>

namespace varnolt {

namespace {
constexpr std::string_view kQueueEvent = "mc:queue";
}

void PassEvents::emit(std::string_view event, const Json& payload) {
  if (event != kQueueEvent || !queue_sent_) {
    queue_sent_ = queue_sent_ || event == kQueueEvent;
    page_.emit(event, payload);
    return;
  }
  queue_kept_ = payload;
}

void PassEvents::flush() {
  // The slot is emptied before sending, so a repeated flush sends nothing; queue_sent_ stays set.
  if (auto kept = std::exchange(queue_kept_, std::nullopt)) page_.emit(kQueueEvent, *kept);
}

}  // namespace varnolt
