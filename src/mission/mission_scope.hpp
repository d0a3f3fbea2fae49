// What mission control's pass and its commands reach beside its own state: the terminal sessions
// (screens, pending prompts, the writing of keys), the settings (levels, kill switch) and the
// configuration folder (its mc/ folder and the settings file live there). The application state
// hands out one.
#pragma once

#include <filesystem>

#include "mission/mission_state.hpp"
#include "sys/locked.hpp"
#include "terminal/terminal_state.hpp"
#include "workspace/settings.hpp"

namespace varnolt {

struct MissionScope {
  MissionState& mission;
  TerminalState& terminal;
  Locked<AppSettings>& settings;
  const std::filesystem::path& config_dir;
};

}  // namespace varnolt
