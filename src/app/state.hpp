// The one application state: built once by the setup step, registered in the state store and
// never destroyed. Every member but config_dir sits behind its own lock; take one at a time (the
// one nesting is ptys then screens). Members follow the declared order of the design.
#pragma once

#include <filesystem>
#include <memory>

#include "mission/policy.hpp"
#include "mission/queue.hpp"
#include "mission/registry.hpp"
#include "mission/screen_readings.hpp"
#include "sys/locked.hpp"
#include "terminal/pending_prompts.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/screen_registry.hpp"
#include "workspace/fswatch.hpp"
#include "workspace/recents.hpp"
#include "workspace/settings.hpp"
#include "workspace/shots.hpp"

namespace varnolt {

struct AppState {
  std::filesystem::path config_dir;  // fixed after setup; read without a lock
  Locked<RecentList> recents;        // newest first, as in recents.json
  Locked<AppSettings> settings;
  Locked<PtyTable> ptys;
  WatcherSlot watcher;  // the running watcher of the active local workspace, or none
  LastShotSlot last_shot;  // the last image written to a shot file; empty at start, never cleared
  // Shared members: reader threads and the detection thread hold their own handles.
  std::shared_ptr<ScreenRegistry> screens = std::make_shared<ScreenRegistry>();
  std::shared_ptr<AgentRegistry> agents = std::make_shared<AgentRegistry>();
  std::shared_ptr<ApprovalQueue> queue = std::make_shared<ApprovalQueue>();
  std::shared_ptr<PolicyStore> policies = std::make_shared<PolicyStore>();
  std::shared_ptr<PendingPrompts> pending_prompts = std::make_shared<PendingPrompts>();
  // The detection pass's memo of what it derived from each unchanged screen.
  std::shared_ptr<ScreenReadings> screen_readings = std::make_shared<ScreenReadings>();
};

}  // namespace varnolt
