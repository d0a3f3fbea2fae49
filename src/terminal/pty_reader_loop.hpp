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

// The most output one pass of reads takes in before it is handed on (one "pty:data" event): what
// the page may be sent beyond its flow window, and what one write hands the page's terminal.
inline constexpr std::size_t kReadBatch = std::size_t{256} * 1024;
// The most one read takes out of the terminal at once.
inline constexpr std::size_t kReadBuffer = std::size_t{64} * 1024;

// A pass that begins with a read of at least kFloodRead is taken for a flood. Whenever the
// terminal has nothing more to read, the pass waits a moment for more: while the page is still
// busy with what it was sent before, up to kBusyGatherTime in all, since what is gathered
// meanwhile only waits where the page would wait anyway, and the page then gets one large write
// instead of many small ones; once the page has nothing left, up to kGatherWait at a time and
// kGatherTime in all, which bounds how long a pass holds output back from an idle page to about
// a millisecond. A wait ends as soon as output comes, so that the program's writes never wait on
// the pass.
inline constexpr std::chrono::microseconds kGatherWait{50};
inline constexpr std::chrono::microseconds kGatherTime{800};
inline constexpr std::chrono::microseconds kBusyGatherTime{8000};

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
