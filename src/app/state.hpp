// The one application state: built once by the setup step, registered in the state store and
// never destroyed. Every member but config_dir sits behind its own lock; take one at a time (the
// one nesting is ptys then screens). Members follow the declared order of the design.
#pragma once

#include <filesystem>

#include "sys/locked.hpp"
#include "workspace/recents.hpp"
#include "workspace/settings.hpp"
#include "workspace/shots.hpp"

namespace varnolt {

struct AppState {
  std::filesystem::path config_dir;  // fixed after setup; read without a lock
  Locked<RecentList> recents;        // newest first, as in recents.json
  Locked<AppSettings> settings;
  LastShotSlot last_shot;  // the last image written to a shot file; empty at start, never cleared
};

}  // namespace varnolt
