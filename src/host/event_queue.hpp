// The one FIFO of events from the core to the page. Any thread pushes; the UI thread takes
// batches in global order and hands them to the page. A batch stays counted until the page has
// run it, so that the byte bound covers what WebKit still holds; bounded producers (terminal
// readers) wait while the total is over the bound, plain producers never wait.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnolt {

struct QueuedEvent {
  std::string name;
  std::string payload_json;  // written by the JSON writer
  std::size_t bytes() const { return name.size() + payload_json.size(); }
};

struct EventBatch {
  std::uint64_t id = 0;
  std::vector<QueuedEvent> events;
  std::size_t bytes = 0;
};

class EventQueue {
 public:
  // wake is called (from the pushing thread) when a push finds no delivery scheduled; it must
  // arrange for the UI thread to take the queue. ui_thread never waits, whatever it pushes.
  EventQueue(std::size_t byte_bound, std::function<void()> wake, std::thread::id ui_thread = std::this_thread::get_id());

  void push(QueuedEvent event);
  // Waits while queued plus unfinished bytes are over the bound (an event alone larger than the
  // bound goes through once nothing else is held).
  void push_bounded(QueuedEvent event);
  // The same for events queued together, in order, with one wake-up: waits until all of them fit
  // (or nothing is held).
  void push_bounded_all(std::vector<QueuedEvent> events);

  // UI thread: the next events in order, up to max_bytes (at least one event), or none when the
  // queue is empty (the next push wakes again). The batch counts until released.
  [[nodiscard]] std::optional<EventBatch> take(std::size_t max_bytes);
  void release(std::uint64_t batch_id);
  // Forgets every unfinished batch (the page that would have run them is gone).
  void release_all();

  std::size_t held_bytes() const;
  std::size_t queued_events() const;

 private:
  void wait_for_room(std::unique_lock<std::mutex>& lock, std::size_t size);
  void enqueue_locked(QueuedEvent event);
  void wake_and_unlock(std::unique_lock<std::mutex>& lock);

  const std::size_t bound_;
  const std::function<void()> wake_;
  const std::thread::id ui_thread_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<QueuedEvent> queue_;
  std::size_t queued_bytes_ = 0;
  std::map<std::uint64_t, std::size_t> unfinished_;  // batch id -> bytes
  std::size_t unfinished_bytes_ = 0;
  std::uint64_t next_batch_ = 1;
  bool wake_scheduled_ = false;
};

}  // namespace varnolt
