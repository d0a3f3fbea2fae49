#include "host/event_queue.hpp"

namespace varnolt {

EventQueue::EventQueue(std::size_t byte_bound, std::function<void()> wake, std::thread::id ui_thread)
    : bound_(byte_bound), wake_(std::move(wake)), ui_thread_(ui_thread) {}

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

void EventQueue::push_bounded_all(std::vector<QueuedEvent> events) {
  if (events.empty()) return;
  std::size_t size = 0;
  for (const auto& e : events) size += e.bytes();
  std::unique_lock lock(mutex_);
  wait_for_room(lock, size);
  for (auto& e : events) enqueue_locked(std::move(e));
  wake_and_unlock(lock);
}

void EventQueue::wait_for_room(std::unique_lock<std::mutex>& lock, std::size_t size) {
  if (std::this_thread::get_id() == ui_thread_) return;
  room_.wait(lock, [&] {
    std::size_t held = queued_bytes_ + unfinished_bytes_;
    return held == 0 || held + size <= bound_;
  });
}

void EventQueue::enqueue_locked(QueuedEvent event) {
  queued_bytes_ += event.bytes();
  queue_.push_back(std::move(event));
}

void EventQueue::wake_and_unlock(std::unique_lock<std::mutex>& lock) {
  bool wake = !wake_scheduled_;
  wake_scheduled_ = true;
  lock.unlock();
  if (wake && wake_) wake_();
}

std::optional<EventBatch> EventQueue::take(std::size_t max_bytes) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) {
    wake_scheduled_ = false;
    return std::nullopt;
  }
  EventBatch batch;
  batch.id = next_batch_++;
  while (!queue_.empty() && (batch.events.empty() || batch.bytes + queue_.front().bytes() <= max_bytes)) {
    batch.bytes += queue_.front().bytes();
    batch.events.push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  queued_bytes_ -= batch.bytes;
  unfinished_[batch.id] = batch.bytes;
  unfinished_bytes_ += batch.bytes;
  return batch;
}

void EventQueue::release(std::uint64_t batch_id) {
  {
    std::lock_guard lock(mutex_);
    auto it = unfinished_.find(batch_id);
    if (it == unfinished_.end()) return;
    unfinished_bytes_ -= it->second;
    unfinished_.erase(it);
  }
  room_.notify_all();
}

void EventQueue::release_all() {
  {
    std::lock_guard lock(mutex_);
    unfinished_.clear();
    unfinished_bytes_ = 0;
  }
  room_.notify_all();
}

std::size_t EventQueue::held_bytes() const {
  std::lock_guard lock(mutex_);
  return queued_bytes_ + unfinished_bytes_;
}

std::size_t EventQueue::queued_events() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace varnolt
