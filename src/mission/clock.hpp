// Timestamps of mission-control records: signed milliseconds since the Unix epoch, 0 for a clock
// that reads earlier than the epoch.
#pragma once

#include <chrono>
#include <cstdint>

namespace varnolt::mission {

inline std::int64_t epoch_ms(std::chrono::system_clock::time_point t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

inline std::int64_t now_epoch_ms() { return epoch_ms(std::chrono::system_clock::now()); }

}  // namespace varnolt::mission
