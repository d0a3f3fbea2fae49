// The reader thread of one session: what the program wrote goes to the session's output
// callback, each read together with what is already readable behind it (at most kReadBatch
// bytes in all), in order; at the end of output the terminal is closed, the exit callback is
// called, and last the program is reaped.
#pragma once

#include <memory>
#include <string>

#include "sys/result.hpp"
#include "terminal/pty.hpp"
#include "terminal/terminal_session.hpp"

namespace varnolt {

// The most output one pass of reads hands on: a terminal gives at most 4 KiB per read, often
// less, so joining what is already there saves most of the calls and wake-ups behind each pass.
inline constexpr std::size_t kReadBatch = std::size_t{64} * 1024;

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
