// What the session table holds of one started terminal session: its input, its size and its
// ending. A pseudo-terminal implements it; tests hold an in-memory double in the table instead.
// The ending has two steps so that the ending of many sessions shares one wait: a hang-up that
// never waits, then, after a grace, a kill of whatever is left.
#pragma once

#include <chrono>
#include <string_view>

#include "sys/result.hpp"
#include "terminal/pty.hpp"

namespace varnolt {

class TerminalSession {
 public:
  virtual ~TerminalSession() = default;

  // Queues keys for the program; never waits for it to read.
  virtual Status write(std::string_view data) = 0;
  virtual Status resize(PtySize size) = 0;

  // Asks the program to end and stops taking input. Never waits.
  virtual void hang_up() = 0;
  // Whether anything of the session still runs; waits at most `wait` for a change first.
  virtual bool still_running(std::chrono::milliseconds wait) = 0;
  // Ends what is left at once, waits at most `reap_wait` for the program to be reapable, reaps it
  // and releases the terminal.
  virtual void kill_rest(std::chrono::milliseconds reap_wait) = 0;
};

}  // namespace varnolt
