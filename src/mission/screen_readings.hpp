// What the detection pass derived from each agent's screen at its last change: the detection and
// the tail of the agent's record. Both are pure functions of the screen's lines, so the pass
// reads and detects a screen again only after output or a resize changed it, and decides
// exactly as if it had read it afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "mission/detect.hpp"

namespace varnolt {

class ScreenRegistry;

struct ScreenReading {
  std::uint64_t version = 0;  // of the screen the lines were read from (ScreenRegistry)
  const PromptDetector* detector = nullptr;
  std::size_t tail_lines = 0;
  Detection detection;
  std::vector<std::string> tail;  // the last tail_lines non-blank lines
};

class ScreenReadings {
 public:
  // The reading of the id's screen by `detector` with a tail of `tail_lines`: derived from the
  // screen's lines when it changed since the last reading, the kept one otherwise. The screens'
  // lock and this memo's are never held together. `derived`, when given, tells whether the
  // screen's lines were read (the screens' lock held for as long as that takes).
  std::shared_ptr<const ScreenReading> read(const ScreenRegistry& screens, const std::string& id,
                                            const PromptDetector& detector, std::size_t tail_lines,
                                            bool* derived = nullptr);
  // Forgets the readings of every id that is not in ids.
  void keep_only(const std::vector<std::string>& ids);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const ScreenReading>> readings_;
};

}  // namespace varnolt
