// What the terminal sessions own: the session table, the flow windows of their output, the
// agents' screens, and the ports they use above them: the hook that tells the end of an agent
// session to whoever follows agents, and the stored options of each agent program. The
// application state wires both once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sys/locked.hpp"
#include "terminal/flow_window.hpp"
#include "terminal/program_versions.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/screen_registry.hpp"
#include "terminal/session_state.hpp"
#include "workspace/settings.hpp"

namespace varnolt {

// Called after an agent session's screen is removed: ended for one session (its output ended or it was killed),
// all_ended when every session was killed. Either may be empty.
struct SessionEndHook {
  std::function<void(const std::string& id)> ended;
  std::function<void()> all_ended;
};

struct TerminalState {
  Locked<PtyTable> ptys;
  FlowWindows flows;  // one per session in the table
  // Shared members: reader threads and the detection thread hold their own handles.
  std::shared_ptr<ScreenRegistry> screens = std::make_shared<ScreenRegistry>();
  std::shared_ptr<SessionEndHook> on_session_end = std::make_shared<SessionEndHook>();
  // Which agent session holds each id (see SessionOwners).
  std::shared_ptr<SessionOwners> owners = std::make_shared<SessionOwners>();
  // What each agent session's program says of its version; set by the application state.
  std::shared_ptr<ProgramVersions> versions;
  // The stored options of an agent program, or none; empty reads none.
  std::function<std::optional<ProviderSettings>(const std::string& provider)> provider_settings;
};

}  // namespace varnolt
