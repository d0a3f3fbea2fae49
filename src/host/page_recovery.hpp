// What the host does when the page's web process ends (a crash, a full disk, the memory limit):
// the page is loaded again, with a mark that makes it tell the user. A page that ends again
// soon after such a load is not loaded again by itself: a page that cannot live here would be
// loaded over and over, each load ending and restarting the agents' sessions; the user is asked
// instead.
#pragma once

#include <chrono>
#include <optional>

namespace varnolt {

// The fragment of the page's address after such a load: the mark the page reads at boot.
inline constexpr const char* kRecoveredPageFragment = "recovered";

// An end within this time of the last load asks the user rather than loading the page again.
inline constexpr std::chrono::seconds kRecoveryQuietTime{30};

class PageRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Step { reload, ask };

  // The page's web process ended at `now`: load it again (the load counted from now), or ask.
  Step ended(Clock::time_point now);
  // The user asked for the page again at `now`.
  void reloading(Clock::time_point now) { last_load_ = now; }

 private:
  std::optional<Clock::time_point> last_load_;  // the last load after an end
};

}  // namespace varnolt
