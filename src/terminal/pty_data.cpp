#include "terminal/pty_data.hpp"

#include "sys/json.hpp"

namespace varnolt {

PtyDataPayloads::PtyDataPayloads(const std::string& id)
    : prefix_("{\"id\":" + to_compact_json(Json(id)) + ",\"data\":\"") {}

std::string PtyDataPayloads::next(std::string_view bytes) {
  std::string payload = prefix_;
  decoder_.decode_json_into(bytes, payload);
  payload += "\"}";
  return payload;
}

std::optional<std::string> PtyDataPayloads::last() {
  std::string rest = decoder_.finish();
  if (rest.empty()) return std::nullopt;
  return prefix_ + rest + "\"}";
}

}  // namespace varnolt
