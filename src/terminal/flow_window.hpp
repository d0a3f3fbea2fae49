// How far one session's output may run ahead of the page terminal that shows it. The reader
// waits before each read while more than the window is sent and not yet acknowledged, so that the
// program is held back by its own terminal (the kernel's buffer fills, its writes block), as in a
// real terminal, instead of the page's write queues growing.
//
// The page acknowledges output events, oldest first, once its terminal has processed them; the
// window keeps the size of each event sent, so that it counts in bytes of output whatever the
// page's text encoding. A session is held back only after its first acknowledgement: a session
// nobody shows (started without a page terminal) never waits.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sys/locked.hpp"

namespace varnolt {

// xterm.js parses a few MB/s in the page and an acknowledgement comes back within tens of
// milliseconds, so a quarter of a MiB keeps one terminal busy between acknowledgements, while
// five flooding terminals hold little more than a MiB of unparsed output in the page.
inline constexpr std::size_t kFlowWindowBytes = std::size_t{256} * 1024;

class FlowWindow {
 public:
  explicit FlowWindow(std::size_t window_bytes = kFlowWindowBytes) : window_(window_bytes) {}

  // Reader: returns once the session may read again (at once unless acknowledged and full).
  void wait_for_room();
  // Reader: one event of `bytes` of output is about to be sent; called before it is queued, so
  // that its acknowledgement always finds it.
  void sent(std::size_t bytes);
  // Page: the next `events` events were processed. Holds the session back from now on. An
  // acknowledgement beyond what was sent is dropped.
  void acknowledge(std::size_t events);
  // The session ended or was killed: its reader never waits again, so that it reaches the end of
  // output, tells it and reaps the program.
  void close();

  std::size_t unacknowledged_bytes() const;

 private:
  const std::size_t window_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::size_t> in_flight_;  // bytes of each event sent, oldest first
  std::size_t in_flight_bytes_ = 0;
  bool engaged_ = false;
  bool closed_ = false;
};

// The windows of the running sessions, by session id.
class FlowWindows {
 public:
  // The window of id from now on; one that was there is closed.
  void put(const std::string& id, std::shared_ptr<FlowWindow> window);
  // The window of id, or none.
  std::shared_ptr<FlowWindow> find(const std::string& id) const;
  void close(const std::string& id);
  void close_all();

 private:
  Locked<std::map<std::string, std::shared_ptr<FlowWindow>>> windows_;
};

}  // namespace varnolt
