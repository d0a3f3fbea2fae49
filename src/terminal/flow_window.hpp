// How far one session's output may run ahead of the page terminal that shows it. The reader
// waits before each read while more than the window is sent and not yet acknowledged, so that the
// program is held back by its own terminal (the kernel's buffer fills, its writes block), as in a
// real terminal, instead of the page's write queues growing.
//
// The page acknowledges output events, oldest first, once its terminal has parsed them; the
// window keeps the size of each event sent, so that it counts in bytes of output whatever the
// page's text encoding. A session is held back only after its first acknowledgement: a session
// nobody shows (started without a page terminal) never waits.
//
// The window follows what the page parses: over each period it is set to twice what the page
// acknowledged in the period before, between a floor and a ceiling. A shown terminal that
// parses fast gets a window that keeps it busy across the round trip of its acknowledgements; a
// slow or hidden one, which parses little, holds back its program with little output waiting in
// the page. What waits unparsed is thus bounded in bytes (the ceiling) and in time (two periods of
// the page's own parsing).
//
// The page also tells whether a terminal of its shows the session: until it does, the session's
// output is held by the host and handed on with other such output a few times a second.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sys/locked.hpp"

namespace varnolt {

// The floor keeps a terminal that parses a few MB/s busy between acknowledgements tens of
// milliseconds apart; the ceiling bounds what one flooding terminal leaves in the page's memory.
inline constexpr std::size_t kFlowWindowMin = std::size_t{256} * 1024;
inline constexpr std::size_t kFlowWindowMax = std::size_t{4} * 1024 * 1024;
inline constexpr std::chrono::milliseconds kFlowWindowPeriod{100};

struct FlowSizing {
  std::size_t min_bytes = kFlowWindowMin;
  std::size_t max_bytes = kFlowWindowMax;
  std::chrono::milliseconds period = kFlowWindowPeriod;
};

class FlowWindow {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FlowWindow(FlowSizing sizing = {}) : sizing_(sizing), window_(sizing.min_bytes) {}

  // Reader: returns once the session may read again (at once unless acknowledged and full).
  void wait_for_room();
  // Reader: one event of `bytes` of output is about to be sent; called before it is queued, so
  // that its acknowledgement always finds it.
  void sent(std::size_t bytes);
  // Page: the next `events` events were parsed, at `now`. Holds the session back from now on. An
  // acknowledgement beyond what was sent is dropped.
  void acknowledge(std::size_t events, Clock::time_point now = Clock::now());
  // The session ended or was killed: its reader never waits again, so that it reaches the end of
  // output, tells it and reaps the program.
  void close();
  bool closed() const;

  // Page: whether a terminal of the page shows the session now.
  void show(bool shown) { shown_.store(shown, std::memory_order_relaxed); }
  bool shown() const { return shown_.load(std::memory_order_relaxed); }

  std::size_t unacknowledged_bytes() const;
  std::size_t window_bytes() const;
  // Whether the reader waits for room at this moment (everything it read before is sent).
  bool holding() const;

 private:
  bool has_room() const { return closed_ || !engaged_ || in_flight_bytes_ <= window_; }

  const FlowSizing sizing_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::size_t> in_flight_;  // bytes of each event sent, oldest first
  std::size_t in_flight_bytes_ = 0;
  std::size_t window_;
  Clock::time_point period_start_;
  std::size_t period_bytes_ = 0;  // acknowledged since period_start_
  bool engaged_ = false;
  bool closed_ = false;
  bool holding_ = false;
  std::atomic<bool> shown_{false};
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
