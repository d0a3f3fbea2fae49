// One started pseudo-terminal session as the session table holds it (input writer, controlling
// side, program), and the ending of sessions: the release of each one's input at once, then, on
// a reaper thread, a hang-up to all of them, SIGKILL to whatever is left after a short grace and
// the last reaping, with one scan of the processes per step for all of them.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "terminal/pty.hpp"
#include "terminal/pty_writer.hpp"
#include "terminal/terminal_session.hpp"

namespace varnolt {

class PtySession : public TerminalSession {
 public:
  // backlog: what the agent's screen lacks of the output, counted by its reader and its feed;
  // none for a session without a screen.
  PtySession(std::string id, std::unique_ptr<PtyWriter> writer, PtyFd master, std::unique_ptr<PtyReader> reader,
             std::shared_ptr<PtyChild> child, std::shared_ptr<OutputBacklog> backlog = nullptr)
      : id_(std::move(id)),
        writer_(std::move(writer)),
        master_(std::move(master)),
        reader_(std::move(reader)),
        child_(std::move(child)),
        backlog_(std::move(backlog)) {}

  // Hands the output side to a reader thread, which calls the callbacks.
  Status start_output(SessionOutput callbacks) override;
  Status write(std::string_view data) override;
  Status resize(PtySize size) override;
  bool output_shown() const override;
  void hang_up() override;  // the writer released
  PtyChild* program() override;
  bool still_running(std::chrono::milliseconds wait) override;
  // The reaping after the SIGKILL; the controlling side is closed last, so that the terminal's
  // device cannot be reused before.
  void kill_rest(std::chrono::milliseconds reap_wait) override;

 private:
  std::string id_;
  std::unique_ptr<PtyWriter> writer_;
  PtyFd master_;
  std::unique_ptr<PtyReader> reader_;  // until the reader thread takes it
  std::shared_ptr<PtyChild> child_;
  std::shared_ptr<OutputBacklog> backlog_;
};

using PtyTable = std::map<std::string, std::unique_ptr<TerminalSession>>;

inline constexpr std::chrono::milliseconds kKillGrace{1000};

// Stops the input of each session at once; their signals and their end go to one reaper thread.
// Never waits.
void end_sessions(std::vector<std::unique_ptr<TerminalSession>> sessions);

// Hangs up the sessions, waits until they have ended (and others_alive, if given, says no more)
// or the grace has passed, then ends what is left of each session. A session whose step fails
// leaves the others to be ended all the same.
void finish_sessions(std::vector<std::unique_ptr<TerminalSession>>& sessions, std::chrono::milliseconds grace,
                     const std::function<bool()>& others_alive = {});

}  // namespace varnolt
