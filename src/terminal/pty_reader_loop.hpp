// The reader thread of one session: what the program wrote goes to the agent's screen (agents
// only) and then to the page as "pty:data", each read together with what is already readable
// behind it (at most kReadChunk bytes in all), in order, while the page terminal keeps up (its
// flow window has room); at the end of output an agent's state
// is forgotten and "agent:gone" then "pty:exit" are sent; last, the program is reaped.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "port/events.hpp"
#include "sys/result.hpp"
#include "terminal/flow_window.hpp"
#include "terminal/pty.hpp"
#include "terminal/session_state.hpp"

namespace varnolt {

// The most output one screen feed and one event carry: a terminal in cooked mode delivers about
// 1 KiB per read, so joining what is already there saves most events and wake-ups.
inline constexpr std::size_t kReadChunk = 8192;

struct ReaderJob {
  EventSink* events = nullptr;  // the reader needs nothing else of the host
  std::string id;
  std::unique_ptr<PtyReader> reader;
  std::shared_ptr<PtyChild> child;
  std::optional<SessionStateHandles> agent;  // absent for a shell
  std::shared_ptr<FlowWindow> flow;          // absent: never held back
};

// Runs the loop on the calling thread until the end of output.
void run_reader_loop(ReaderJob job);

// Starts the loop on a detached thread; fails when no thread can be started.
Status start_reader_thread(ReaderJob job);

}  // namespace varnolt
