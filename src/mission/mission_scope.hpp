// What mission control's pass and its commands reach beside its own state: the agents' screens
// (read only), the one way to type into a session, the release of each session's program, the settings (levels, kill
// switch) and the configuration folder (its mc/ folder and the settings file live there). The application state hands
// out one.
#pragma once

#include <filesystem>

#include "mission/mission_state.hpp"
#include "mission/session_keys.hpp"
#include "sys/locked.hpp"
#include "terminal/program_versions.hpp"
#include "terminal/screen_registry.hpp"
#include "workspace/settings.hpp"

namespace varnolt {

struct MissionScope {
  MissionState& mission;
  const ScreenRegistry& screens;
  SessionKeys& keys;
  Locked<AppSettings>& settings;
  const std::filesystem::path& config_dir;
  // What each session's program says of its release.
  const ProgramVersions& versions;
};

}  // namespace varnolt
