/*
 * Moves events from the pushing threads to the UI thread through three deques guarded by one
 * mutex. Held events pass into queue_ by release_held or by a later push of their stream; take
 * turns the front of prompts_ or queue_ into a batch, and release gives its bytes back and wakes
 * waiting producers. The bound is measured against queued_bytes_ plus unfinished_bytes_. After a
 * wake-up, wake_scheduled_ suppresses further ones until a take returns nothing, so the consumer
 * must go on taking until then.
 */
#include "host/event_queue.hpp"

#include "sys/json.hpp"

namespace varnolt {

std::string payload_json_of(const QueuedEvent& event) {
  if (!event.carries_output()) return event.payload_json;
  Json payload = Json::object();
  payload["id"] = event.stream;
  payload["data"] = event.text;
  return to_compact_json(payload);
}

EventQueue::EventQueue(std::size_t byte_bound, std::function<void()> wake, std::thread::id ui_thread,
                       std::size_t bulk_batches, std::function<void()> wake_held)
    : bound_(byte_bound),
      wake_(std::move(wake)),
      ui_thread_(ui_thread),
      bulk_batches_(bulk_batches),
      wake_held_(std::move(wake_held)) {}

void EventQueue::push(QueuedEvent event) {
  std::unique_lock lock(mutex_);
  enqueue_locked(std::move(event));
  wake_and_unlock(lock);
}

void EventQueue::push_bounded(QueuedEvent event) {
  std::unique_lock lock(mutex_);
  wait_for_room(lock, event.bytes());
  enqueue_locked(std::move(event));
  wake_and_unlock(lock);
}

void EventQueue::push_stream(const std::string& stream, std::vector<QueuedEvent> events, OutputLane lane) {
  std::size_t size = 0;
  // The stream is set before the size is read, because its name counts in bytes().
  for (auto& e : events) {
    e.stream = stream;
    size += e.bytes();
  }
  if (lane == OutputLane::held && !wake_held_) lane = OutputLane::bulk;
  std::unique_lock lock(mutex_);
  // A prompt whose stream still has events in queue_ or held_ falls through to the bulk path, and
  // waits for room there too.
  if (lane == OutputLane::prompt && !bulk_streams_.contains(stream)) {
    for (auto& e : events) {
      queued_bytes_ += e.bytes();
      prompts_.push_back(std::move(e));
    }
    wake_and_unlock(lock);
    return;
  }
  if (!events.empty()) wait_for_room(lock, size);
  if (lane == OutputLane::held) {
    for (auto& e : events) {
      queued_bytes_ += e.bytes();
      ++bulk_streams_[stream];
      held_streams_.insert(stream);
      held_.push_back(std::move(e));
    }
    // The flag is set under the lock, so of several pushers only one arranges the hand-over;
    // release_held clears it.
    const bool arrange = !held_due_ && !held_.empty();
    held_due_ = held_due_ || arrange;
    lock.unlock();
    if (arrange) wake_held_();
    return;
  }
  queue_held_locked(stream);
  for (auto& e : events) enqueue_locked(std::move(e));
  // With no events given and none held for the stream, there may be nothing to deliver, hence no
  // wake-up.
  if (queue_.empty()) return;
  wake_and_unlock(lock);
}

void EventQueue::queue_held_locked(const std::string& stream) {
  if (held_streams_.erase(stream) == 0) return;
  // Already counted in bulk_streams_: they move from one lane to the other.
  std::deque<QueuedEvent> others;
  // Splits held_ in one pass that keeps the order within both parts.
  for (auto& e : held_) {
    if (e.stream == stream)
      queue_.push_back(std::move(e));
    else
      others.push_back(std::move(e));
  }
  held_.swap(others);
}

void EventQueue::release_held() {
  std::unique_lock lock(mutex_);
  held_due_ = false;
  // Later pushes may have moved every held event into queue_ already.
  if (held_.empty()) return;
  for (auto& e : held_) queue_.push_back(std::move(e));
  held_.clear();
  held_streams_.clear();
  wake_and_unlock(lock);
}

void EventQueue::wait_for_room(std::unique_lock<std::mutex>& lock, std::size_t size) {
  // Batches are released on the UI thread, so waiting here would block the very thread that makes
  // room.
  if (std::this_thread::get_id() == ui_thread_) return;
  room_.wait(lock, [&] {
    // With a bound of 100 and 80 held, an event of 30 waits (110) until the total falls to 70. One
    // of 150 waits for 0.
    std::size_t held = queued_bytes_ + unfinished_bytes_;
    return held == 0 || held + size <= bound_;
  });
}

void EventQueue::enqueue_locked(QueuedEvent event) {
  queued_bytes_ += event.bytes();
  if (!event.stream.empty()) ++bulk_streams_[event.stream];
  queue_.push_back(std::move(event));
}

void EventQueue::wake_and_unlock(std::unique_lock<std::mutex>& lock) {
  bool wake = !wake_scheduled_;
  wake_scheduled_ = true;
  // Unlocked first, so that the callback may use the queue: the mutex is not recursive.
  lock.unlock();
  if (wake && wake_) wake_();
}

std::optional<EventBatch> EventQueue::take(std::size_t max_bytes, std::size_t max_events) {
  std::lock_guard lock(mutex_);
  EventBatch batch;
  batch.prompt = !prompts_.empty();
  auto& from = batch.prompt ? prompts_ : queue_;
  if (from.empty() || (!batch.prompt && bulk_full())) {
    // Lets the next push wake again; at the batch limit, a release can do so too.
    wake_scheduled_ = false;
    return std::nullopt;
  }
  batch.id = next_batch_++;
  // The first event is taken whatever its size. With max_bytes 100 and events of 60 and 50, the
  // batch ends at 60, since 110 is over.
  while (!from.empty() && (batch.events.empty() ||
                           (batch.bytes + from.front().bytes() <= max_bytes && batch.events.size() < max_events))) {
    QueuedEvent& event = from.front();
    batch.bytes += event.bytes();
    if (!batch.prompt && !event.stream.empty()) {
      auto it = bulk_streams_.find(event.stream);
      // Erased at zero because push_stream tests for the key's presence, not its count.
      if (--it->second == 0) bulk_streams_.erase(it);
    }
    batch.events.push_back(std::move(event));
    from.pop_front();
  }
  // The bytes move from queued to unfinished and the total stays the same: a take alone makes no
  // room.
  queued_bytes_ -= batch.bytes;
  unfinished_[batch.id] = {batch.bytes, !batch.prompt};
  unfinished_bytes_ += batch.bytes;
  if (!batch.prompt) ++bulk_out_;
  return batch;
}

void EventQueue::release(std::uint64_t batch_id) {
  std::unique_lock lock(mutex_);
  auto it = unfinished_.find(batch_id);
  // A batch forgotten by release_all may still report its end. Ids are not reused, so it is
  // ignored and nothing is subtracted twice.
  if (it == unfinished_.end()) return;
  unfinished_bytes_ -= it->second.bytes;
  if (it->second.bulk) --bulk_out_;
  unfinished_.erase(it);
  // All waiters are woken, since each waits with its own size and the one that fits is not known
  // here.
  room_.notify_all();
  // A take may have found the bulk batches at their limit: their delivery goes on now.
  if (!queue_.empty() && !wake_scheduled_ && !bulk_full()) {
    wake_and_unlock(lock);
  }
}

void EventQueue::release_all() {
  std::unique_lock lock(mutex_);
  unfinished_.clear();
  unfinished_bytes_ = 0;
  bulk_out_ = 0;
  room_.notify_all();
  // No check of the batch limit is needed: bulk_out_ was just set to zero.
  if (!queue_.empty() && !wake_scheduled_) wake_and_unlock(lock);
}

std::size_t EventQueue::held_bytes() const {
  std::lock_guard lock(mutex_);
  return queued_bytes_ + unfinished_bytes_;
}

std::size_t EventQueue::queued_events() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + prompts_.size() + held_.size();
}

}  // namespace varnolt
