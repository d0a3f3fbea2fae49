/*
 * Picks reload or ask by the time since last_load_; asking leaves that time unchanged.
 */
#include "host/page_recovery.hpp"

namespace varnolt {

PageRecovery::Step PageRecovery::ended(Clock::time_point now) {
  if (last_load_ && now - *last_load_ < kRecoveryQuietTime) return Step::ask;
  last_load_ = now;
  return Step::reload;
}

}  // namespace varnolt
