// The host's table of page listeners (event name -> event id and the page's callback id), and
// what hands a batch of events to them. An event nobody listens to is dropped.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/event_queue.hpp"

namespace varnolt {

class ListenerTable {
 public:
  // Records a listener; returns its new event id.
  std::uint64_t listen(const std::string& event, std::uint64_t handler);
  void unlisten(const std::string& event, std::uint64_t event_id);
  // A new page has no listeners.
  void clear() { by_event_.clear(); }

  std::size_t count(const std::string& event) const;

  // The page script delivering every event of the batch to each of its listeners, one record
  // {event, id, handler, payload} per delivery in batch order; empty when nothing is listened to.
  std::string delivery_script(const std::vector<QueuedEvent>& events) const;

  // The same deliveries with the payloads apart: each record {event, id, handler, payload}
  // names its payload by its index in `payloads` (an event delivered to several listeners has
  // it once). Records empty when nothing is listened to.
  struct Delivery {
    std::string records_json;
    std::vector<QueuedEvent*> payloads;  // the batch's events, not copied
  };
  Delivery delivery(std::vector<QueuedEvent>& events) const;

 private:
  struct Listener {
    std::uint64_t event_id;
    std::uint64_t handler;
  };
  std::map<std::string, std::vector<Listener>, std::less<>> by_event_;
  std::uint64_t next_id_ = 1;
};

}  // namespace varnolt
