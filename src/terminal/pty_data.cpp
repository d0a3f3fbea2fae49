#include "terminal/pty_data.hpp"

#include "sys/json.hpp"

namespace varnolt {

PtyDataPayloads::PtyDataPayloads(const std::string& id)
    : prefix_("{\"id\":" + to_compact_json(Json(id)) + ",\"data\":\"") {}

void PtyDataPayloads::add(std::string_view bytes) {
  if (scratch_.empty()) scratch_.assign(prefix_);
  decoder_.decode_json_into(bytes, scratch_);
}

std::string PtyDataPayloads::take() {
  // Written where there is room for the worst case, then copied at its own size: the payload
  // waits in the event queue, and its room counts there.
  if (scratch_.empty()) scratch_.assign(prefix_);
  scratch_ += "\"}";
  std::string payload(scratch_);
  scratch_.clear();
  return payload;
}

std::optional<std::string> PtyDataPayloads::last() {
  std::string rest = decoder_.finish();
  if (rest.empty()) return std::nullopt;
  return prefix_ + rest + "\"}";
}

}  // namespace varnolt
