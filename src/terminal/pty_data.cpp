#include "terminal/pty_data.hpp"

#include "sys/json.hpp"

namespace varnolt {

PtyDataPayloads::PtyDataPayloads(const std::string& id)
    : prefix_("{\"id\":" + to_compact_json(Json(id)) + ",\"data\":\"") {}

std::string PtyDataPayloads::next(std::string_view bytes) {
  // Written where there is room for the worst case, then copied at its own size: the payload
  // waits in the event queue, and its room counts there.
  scratch_.assign(prefix_);
  decoder_.decode_json_into(bytes, scratch_);
  scratch_ += "\"}";
  return std::string(scratch_);
}

std::optional<std::string> PtyDataPayloads::last() {
  std::string rest = decoder_.finish();
  if (rest.empty()) return std::nullopt;
  return prefix_ + rest + "\"}";
}

}  // namespace varnolt
