// The detection pass: every 200 ms, mission control reads every agent's screen, publishes its
// state, delivers a waiting first prompt once the agent is quiet, and answers or queues each new
// confirmation menu. The pass keeps nothing of its own between passes.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "mission/mission_scope.hpp"

namespace varnolt {

class AppHandle;

inline constexpr const char* kNotificationTitle = "Mission Control";

// What the pass asks of the platform beyond its scope: the monotonic clock that idle times are
// measured against. Tests replace it.
struct DetectionPorts {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// One pass over every agent screen. An agent whose visit throws is reported on standard error
// and skipped; the pass goes on with the next one.
void detection_tick(AppHandle& app, MissionScope state, const DetectionPorts& ports = {});

// Forever: pause 200 ms, then one pass (the pause comes first). Never throws.
void detection_loop(AppHandle& app, MissionScope state);

// Starts the detached detection thread; "failed to spawn thread" ends the program (exit 101).
// app and what state refers to must live as long as the process.
void spawn_detection_thread(AppHandle& app, MissionScope state);

}  // namespace varnolt
