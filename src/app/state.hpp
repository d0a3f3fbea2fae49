// The one application state: built once by the setup step, registered in the state store and
// never destroyed. It composes each subsystem's own state (terminal, mission control) with what
// the workspace keeps, and wires the terminal's ports to them when it is built. Every member but
// config_dir sits behind its own lock; take one at a time (the one nesting is ptys then screens).
#pragma once

#include <filesystem>

#include "app/pty_keys.hpp"
#include "mission/mission_scope.hpp"
#include "mission/mission_state.hpp"
#include "sys/locked.hpp"
#include "terminal/terminal_state.hpp"
#include "workspace/fswatch.hpp"
#include "workspace/recents.hpp"
#include "workspace/settings.hpp"
#include "workspace/shots.hpp"

namespace varnolt {

struct AppState : TerminalState, MissionState {
  // The end of an agent session tells mission control; agent programs read their stored options
  // from the settings.
  AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // What mission control's pass and commands reach: its own state, the agents' screens, the
  // sessions' keys, the settings and the configuration folder. Passing the state where a scope
  // is asked for hands out one.
  MissionScope mission_scope() { return {*this, *screens, keys, settings, config_dir, *versions}; }
  operator MissionScope() { return mission_scope(); }

  std::filesystem::path config_dir;  // fixed after setup; read without a lock
  Locked<RecentList> recents;        // newest first, as in recents.json
  Locked<AppSettings> settings;
  WatcherSlot watcher;     // the running watcher of the active local workspace, or none
  LastShotSlot last_shot;  // the last image written to a shot file; empty at start, never cleared
  PtyKeys keys{*this};     // what mission control types, written to the sessions above
};

}  // namespace varnolt
