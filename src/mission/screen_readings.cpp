#include "mission/screen_readings.hpp"

#include <unordered_set>

#include "terminal/screen_lines.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {

std::shared_ptr<const ScreenReading> ScreenReadings::read(const ScreenRegistry& screens, const std::string& id,
                                                          const PromptDetector& detector, std::size_t tail_lines,
                                                          bool* derived) {
  std::shared_ptr<const ScreenReading> kept;
  {
    std::lock_guard lock(mutex_);
    if (auto it = readings_.find(id); it != readings_.end()) kept = it->second;
  }
  bool reusable = kept && kept->detector == &detector && kept->tail_lines == tail_lines;
  auto changed = screens.lines_if_changed(id, reusable ? kept->version : 0);
  if (derived) *derived = changed.has_value();
  if (!changed && reusable) return kept;
  if (!changed) changed.emplace();  // no screen, and nothing kept to reuse
  auto fresh = std::make_shared<ScreenReading>();
  fresh->version = changed->version;
  fresh->detector = &detector;
  fresh->tail_lines = tail_lines;
  fresh->detection = detector.detect(changed->lines);
  fresh->tail = last_nonblank_lines(std::move(changed->lines), tail_lines);
  std::lock_guard lock(mutex_);
  readings_[id] = fresh;
  return fresh;
}

void ScreenReadings::keep_only(const std::vector<std::string>& ids) {
  std::unordered_set<std::string_view> live(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  std::erase_if(readings_, [&](const auto& entry) { return !live.contains(entry.first); });
}

}  // namespace varnolt
