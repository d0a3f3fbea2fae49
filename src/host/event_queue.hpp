// The events from the core to the page. Any thread pushes; the UI thread takes batches and hands
// them to the page. A batch stays counted until the page has run it, so that the byte bound covers
// what WebKit still holds; bounded producers (terminal readers) wait while the total is over the
// bound, plain producers never wait. Bulk events go in global order, with at most a few of their
// batches handed to the page and not yet run, so that the page's queue stays short; a prompt's
// events (a key's echo) go ahead of them, unless bulk events of the same stream (a terminal
// session) still wait, which they then follow: each stream keeps its order. The output of streams
// that no page terminal shows is held, and handed on all together once a period after the first
// of it, so that however many such streams write, they wake the UI thread a few times a second.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "port/events.hpp"

namespace varnolt {

struct QueuedEvent {
  std::string name;
  std::string payload_json;  // written by the JSON writer; none for a terminal's output
  std::string stream = {};   // the terminal session whose output it carries, or none
  std::string text = {};     // that output: the payload is {"id": stream, "data": text}
  bool carries_output() const { return payload_json.empty(); }
  std::size_t bytes() const { return name.size() + payload_json.size() + stream.size() + text.size(); }
};

// The payload of an event as JSON text (a terminal output's written here).
std::string payload_json_of(const QueuedEvent& event);

struct EventBatch {
  std::uint64_t id = 0;
  std::vector<QueuedEvent> events;
  std::size_t bytes = 0;
  bool prompt = false;  // a batch of prompts' events
};

class EventQueue {
 public:
  // wake is called (from the pushing thread) when a push finds no delivery scheduled; it must
  // arrange for the UI thread to take the queue. ui_thread never waits, whatever it pushes. At
  // most bulk_batches batches of bulk events are handed out and not yet released (0: no limit).
  // wake_held is called when held output comes and no hand-over is due; it must arrange for the
  // UI thread to call release_held a period later. Without it, held output goes as bulk.
  EventQueue(std::size_t byte_bound, std::function<void()> wake, std::thread::id ui_thread = std::this_thread::get_id(),
             std::size_t bulk_batches = 0, std::function<void()> wake_held = {});

  void push(QueuedEvent event);
  // Waits while queued plus unfinished bytes are over the bound (an event alone larger than the
  // bound goes through once nothing else is held).
  void push_bounded(QueuedEvent event);
  // The events of one stream, queued together in the lane given (see OutputLane), in order, with
  // one wake-up. Bulk and held ones wait until all of them fit (or nothing is held), and held
  // ones then stay until release_held; a prompt's go ahead of the bulk ones without waiting,
  // unless events of the stream wait in the queue or are held. Outside the held lane, what the
  // stream holds is queued first, even for no events.
  void push_stream(const std::string& stream, std::vector<QueuedEvent> events, OutputLane lane);
  // UI thread: every held event joins the queue, in order.
  void release_held();

  // UI thread: the prompts' events waiting, else the next bulk events in order, up to max_bytes
  // and max_events (at least one event); none when nothing waits or the bulk batches handed out
  // are at their limit (the next push, or the release that makes room, wakes again). The batch
  // counts until released.
  [[nodiscard]] std::optional<EventBatch> take(std::size_t max_bytes,
                                               std::size_t max_events = std::numeric_limits<std::size_t>::max());
  void release(std::uint64_t batch_id);
  // Forgets every unfinished batch (the page that would have run them is gone).
  void release_all();

  std::size_t held_bytes() const;
  std::size_t queued_events() const;

 private:
  void wait_for_room(std::unique_lock<std::mutex>& lock, std::size_t size);
  void enqueue_locked(QueuedEvent event);
  void wake_and_unlock(std::unique_lock<std::mutex>& lock);
  void queue_held_locked(const std::string& stream);
  bool bulk_full() const { return bulk_batches_ > 0 && bulk_out_ >= bulk_batches_; }

  const std::size_t bound_;
  const std::function<void()> wake_;
  const std::thread::id ui_thread_;
  const std::size_t bulk_batches_;
  const std::function<void()> wake_held_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::deque<QueuedEvent> queue_;                    // bulk, in global order
  std::deque<QueuedEvent> prompts_;                  // ahead of the bulk ones
  std::deque<QueuedEvent> held_;                     // until release_held, in order
  std::map<std::string, std::size_t> bulk_streams_;  // stream -> its events queued or held
  std::set<std::string> held_streams_;               // streams with events held
  std::size_t queued_bytes_ = 0;
  struct Unfinished {
    std::size_t bytes;
    bool bulk;
  };
  std::map<std::uint64_t, Unfinished> unfinished_;  // by batch id
  std::size_t bulk_out_ = 0;                        // bulk batches among them
  std::size_t unfinished_bytes_ = 0;
  std::uint64_t next_batch_ = 1;
  bool wake_scheduled_ = false;
  bool held_due_ = false;  // a release_held is arranged
};

}  // namespace varnolt
