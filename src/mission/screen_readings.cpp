/*
 * Remembers, per agent, what was last derived from its screen, and derives it again only when the
 * screen, the detector or the tail length differs. Readings are shared and constant, so a caller
 * may go on using one after it is replaced or forgotten here.
 */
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
  // The detector is compared by address: a reading made by another object is not reused.
  bool reusable = kept && kept->detector == &detector && kept->tail_lines == tail_lines;
  // The lines of one screen at a time, in storage the pass's thread reuses from screen to screen.
  thread_local VersionedLines read;
  bool changed = screens.read_lines_if_changed(id, reusable ? kept->version : 0, read);
  if (derived) *derived = changed;
  if (!changed && reusable) return kept;
  // The storage still holds the lines of the screen this thread read before; without the reset
  // they would be detected as this agent's.
  if (!changed) read = VersionedLines{};  // no screen, and nothing kept to reuse
  auto fresh = std::make_shared<ScreenReading>();
  fresh->version = read.version;
  fresh->detector = &detector;
  fresh->tail_lines = tail_lines;
  fresh->detection = detector.detect(read.lines);
  fresh->tail = last_nonblank_lines_of(read.lines, tail_lines);
  // The lock was free during detection, so two threads may derive the same id; the last one stored
  // stays.
  std::lock_guard lock(mutex_);
  readings_[id] = fresh;
  return fresh;
}

void ScreenReadings::keep_only(const std::vector<std::string>& ids) {
  // Holds views into ids, which outlives the set.
  std::unordered_set<std::string_view> live(ids.begin(), ids.end());
  std::lock_guard lock(mutex_);
  std::erase_if(readings_, [&](const auto& entry) { return !live.contains(entry.first); });
}

}  // namespace varnolt
