// The reader thread of one session: what the program wrote goes to the session's output
// callbacks in passes of reads (at most kReadBatch bytes each), in order; at the end of output
// the terminal is closed, the exit callback is called, and last the program is reaped.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "sys/result.hpp"
#include "terminal/pty.hpp"
#include "terminal/terminal_session.hpp"

namespace varnolt {

// The most output one pass of reads takes in before it is handed on: what the page may be sent
// beyond its flow window.
inline constexpr std::size_t kReadBatch = std::size_t{64} * 1024;

// A pass that begins with a read at least this large is taken for a flood: whenever the terminal
// has nothing more to read, it waits up to kGatherWait for more, for at most kGatherTime in all,
// which bounds how long a pass holds output back to about a millisecond, well under a frame.
// The wait ends as soon as output comes, so that the program's writes never wait on the pass.
inline constexpr std::size_t kFloodRead = 1024;
inline constexpr std::chrono::microseconds kGatherWait{50};
inline constexpr std::chrono::microseconds kGatherTime{800};

struct ReaderJob {
  std::string id;  // names the session in what is logged
  std::unique_ptr<PtyReader> reader;
  std::shared_ptr<PtyChild> child;
  SessionOutput callbacks;
};

// Runs the loop on the calling thread until the end of output.
void run_reader_loop(ReaderJob job);

// Starts the loop on a detached thread; fails when no thread can be started.
Status start_reader_thread(ReaderJob job);

}  // namespace varnolt
