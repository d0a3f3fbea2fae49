// What the session table holds of one started terminal session: its input, its size, what its
// program writes and its ending. A pseudo-terminal implements it; tests hold an in-memory double
// in the table instead. The ending has two steps so that the ending of many sessions shares one
// wait: a hang-up that never waits, then, on another thread, the signals, a grace and a kill of
// whatever is left.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

#include "sys/result.hpp"
#include "terminal/pty.hpp"

namespace varnolt {

// One read of at least this much output is taken for a flood; less, alone, answers the user (a
// key's echo, a prompt).
inline constexpr std::size_t kFloodRead = 1024;

// Where a session tells what its program does, on the thread that reads the program: each chunk
// of output in order, then, once, the end of output (after the last chunk, also when reading
// failed). A failing call is logged by the session, and the end is still told.
struct SessionOutput {
  // A chunk of output, handed on at once with any taken before it.
  std::function<void(std::string_view bytes)> output;
  // A chunk of output that more follows soon (the program floods): taken in now, and handed on
  // with the next output. Optional; without it such chunks go to output.
  std::function<void(std::string_view bytes)> take;
  std::function<void()> exit;
  // Whether the page is still busy with output handed on before (not all of it shown yet), so
  // that a flood may gather more before handing it on. Optional; without it, never busy.
  std::function<bool()> page_busy = nullptr;
};

class TerminalSession {
 public:
  virtual ~TerminalSession() = default;

  // Starts telling the program's output and end to callbacks; once per session, before it goes
  // in the table. Fails when the output cannot be read (no thread to read it).
  virtual Status start_output(SessionOutput callbacks) = 0;

  // Queues keys for the program; never waits for it to read.
  virtual Status write(std::string_view data) = 0;
  virtual Status resize(PtySize size) = 0;
  // Whether the session's screen holds everything its program wrote so far: nothing waits in the
  // terminal, nor is read and not yet fed. Asked under the screens' lock, with the keys chosen
  // from that screen about to be written; false for a session without a screen.
  virtual bool output_shown() const = 0;

  // Stops taking input. Never waits: the signals that end the program come after, on the thread
  // that ends the session with those ended together (see end_sessions).
  virtual void hang_up() = 0;
  // The program whose session the end signals (a hang-up, then SIGKILL to what is left), with
  // one scan of the processes for all the sessions ended together; none for a session that has
  // no process of its own.
  virtual PtyChild* program() { return nullptr; }
  // Whether the session's program still runs; waits at most `wait` for a change first. The rest
  // of its session is counted by the scan for all the sessions ended together.
  virtual bool still_running(std::chrono::milliseconds wait) = 0;
  // Ends what is left once the SIGKILL of its session was sent: waits at most `reap_wait` for the
  // program to be reapable, reaps it and releases the terminal.
  virtual void kill_rest(std::chrono::milliseconds reap_wait) = 0;
};

}  // namespace varnolt
