// The page's side of a session's output: each chunk goes to the agent's screen (agents only),
// kScreenFeed bytes at a time, and into "pty:data" events of at most kEventChunk bytes, which are
// queued together when the output is handed on (a taken chunk waits for the next output), so that
// a flood reaches the page's terminal in few large writes; a small output handed on alone (a
// key's echo) goes ahead of the bulk output waiting for the page, and the output of a session that
// no page terminal shows (as its flow window tells) is held by the host. At the end of output, what
// waits and a character left incomplete are sent, an agent's state is forgotten, and
// "agent:gone" then "pty:exit" are sent. Once the session's id is killed (its flow window is
// closed), what its program still writes is dropped: neither fed to a screen nor sent. Wired
// where sessions are made, whatever session reads the program.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "port/events.hpp"
#include "terminal/flow_window.hpp"
#include "terminal/output_backlog.hpp"
#include "terminal/session_state.hpp"
#include "terminal/terminal_session.hpp"

namespace varnolt {

// The most output one screen feed carries: the screens' lock is held for one feed.
inline constexpr std::size_t kScreenFeed = 8192;
// The most output one "pty:data" event carries: one pass of a flood's reads, which the page's
// terminal parses in one write.
inline constexpr std::size_t kEventChunk = std::size_t{256} * 1024;

// The callbacks of session id; events must outlive the session's output. With a flow window, an
// output waits, once what it hands on is queued, while the page terminal is a window behind; a
// take never waits; without a window, nothing waits for the page terminal, and the page is never
// taken for busy. With a backlog, each piece fed to the screen is taken off what it counts as
// read and not yet fed.
SessionOutput session_events(EventSink& events, const std::string& id, std::optional<SessionStateHandles> agent,
                             std::shared_ptr<FlowWindow> flow = nullptr,
                             std::shared_ptr<OutputBacklog> backlog = nullptr);

}  // namespace varnolt
