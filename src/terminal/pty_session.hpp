// One started terminal session as the session table holds it (input writer, controlling side,
// program), and the ending of sessions: SIGHUP to each session and the release at once, then,
// on a reaper thread, SIGKILL to whatever is left after a short grace and the last reaping.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "terminal/pty.hpp"
#include "terminal/pty_writer.hpp"

namespace varnolt {

struct PtySession {
  std::unique_ptr<PtyWriter> writer;
  PtyFd master;
  std::shared_ptr<PtyChild> child;
};

using PtyTable = std::map<std::string, PtySession>;

inline constexpr std::chrono::milliseconds kKillGrace{1000};

// Sends SIGHUP to each session's processes and releases its writer; what is left of the
// sessions goes to one reaper thread. Never waits.
void end_sessions(std::vector<PtySession> sessions);

}  // namespace varnolt
