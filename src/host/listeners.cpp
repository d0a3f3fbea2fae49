/*
 * Maps event names to the page's listeners and turns batches of queued events into JSON for the
 * page. Both delivery forms walk the batch in order and, within an event, its listeners in
 * registration order. They rely on unlisten leaving no name with an empty list.
 */
#include "host/listeners.hpp"

#include <algorithm>

#include "sys/json.hpp"

namespace varnolt {

std::uint64_t ListenerTable::listen(const std::string& event, std::uint64_t handler) {
  // Ids keep counting up through clear(), so a new page's listener does not get an id an earlier
  // page held.
  std::uint64_t id = next_id_++;
  by_event_[event].push_back({id, handler});
  return id;
}

void ListenerTable::unlisten(const std::string& event, std::uint64_t event_id) {
  auto it = by_event_.find(event);
  if (it == by_event_.end()) return;
  std::erase_if(it->second, [&](const Listener& l) { return l.event_id == event_id; });
  // Dropping the emptied entry lets a found name mean at least one listener; otherwise delivery()
  // would add a payload that no record names.
  if (it->second.empty()) by_event_.erase(it);
}

std::size_t ListenerTable::count(const std::string& event) const {
  auto it = by_event_.find(event);
  return it == by_event_.end() ? 0 : it->second.size();
}

std::string ListenerTable::delivery_script(const std::vector<QueuedEvent>& events) const {
  std::string records;
  for (const auto& event : events) {
    auto it = by_event_.find(event.name);
    if (it == by_event_.end()) continue;
    const std::string name = to_compact_json(Json(event.name));
    const std::string payload = payload_json_of(event);
    for (const auto& l : it->second) {
      if (!records.empty()) records += ',';
      records += "{\"event\":" + name + ",\"id\":" + std::to_string(l.event_id) +
                 ",\"handler\":" + std::to_string(l.handler) + ",\"payload\":";
      records += payload;
      records += '}';
    }
  }
  if (records.empty()) return {};
  return "window.__host.__deliver([" + records + "]);";
}

ListenerTable::Delivery ListenerTable::delivery(std::vector<QueuedEvent>& events) const {
  Delivery out;
  for (auto& event : events) {
    auto it = by_event_.find(event.name);
    if (it == by_event_.end()) continue;
    const std::string name = to_compact_json(Json(event.name));
    // The index counts only events with listeners: if A has none, B two and C one, the records
    // carry 0, 0, 1. The pointers stay valid only while the caller's vector is neither resized nor
    // destroyed.
    const std::string index = std::to_string(out.payloads.size());
    out.payloads.push_back(&event);
    for (const auto& l : it->second) {
      out.records_json += out.records_json.empty() ? '[' : ',';
      out.records_json += "{\"event\":" + name + ",\"id\":" + std::to_string(l.event_id) +
                          ",\"handler\":" + std::to_string(l.handler) + ",\"payload\":";
      out.records_json += index;
      out.records_json += '}';
    }
  }
  if (!out.records_json.empty()) out.records_json += ']';
  return out;
}

}  // namespace varnolt
