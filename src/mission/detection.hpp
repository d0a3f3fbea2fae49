// The detection pass: every 200 ms, mission control reads every agent's screen, publishes its
// state, delivers a waiting first prompt once the agent is quiet, and answers or queues each new
// confirmation menu. The pass keeps nothing of its own between passes.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mission/detect.hpp"
#include "mission/mission_scope.hpp"
#include "mission/registry.hpp"

namespace varnolt {

class AppHandle;

inline constexpr const char* kNotificationTitle = "Mission Control";

// What the pass asks of the platform beyond its scope: the monotonic clock that idle times are
// measured against. Tests replace it.
struct DetectionPorts {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// How an agent session's screens are read: a claude session's with the words of the release its
// program told (the newest when unknown), checked when the detector was checked against it; any
// other provider's with its own detector, never checked (nothing is answered there).
struct SessionReader {
  const PromptDetector& detector;
  ProgramRelease release;
};
SessionReader session_reader(const ProgramVersions::Lookup& version, const std::string& provider);

// One pass over every agent screen. An agent whose visit throws is reported on standard error
// and skipped; the pass goes on with the next one.
void detection_tick(AppHandle& app, MissionScope state, const DetectionPorts& ports = {});

// Forever: pause 200 ms, then one pass (the pause comes first). Never throws.
void detection_loop(AppHandle& app, MissionScope state);

// Starts the detached detection thread; "failed to spawn thread" ends the program (exit 101).
// app and what state refers to must live as long as the process.
void spawn_detection_thread(AppHandle& app, MissionScope state);

}  // namespace varnolt
