/*
 * Keeps work in one queue under a mutex and runs it outside the lock, oldest first. A wake is
 * asked for only when none is outstanding; drain() clears that mark under the same lock that finds
 * the queue empty, so an item posted just afterwards wakes the UI thread again.
 */
#include "host/ui_queue.hpp"

#include <cstdio>
#include <exception>

namespace varnolt {

void UiWorkQueue::post(std::function<void()> item) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
    wake = !wake_scheduled_;
    wake_scheduled_ = true;
  }
  if (wake && wake_) wake_();
}

void UiWorkQueue::run_or_post(std::function<void()> item) {
  bool run_now = false;
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    run_now = !running_ && items_.empty();
    // The item is queued even when it runs now, so drain() is the one place that runs items and
    // catches what they throw.
    items_.push_back(std::move(item));
    if (!run_now) {
      wake = !wake_scheduled_;
      wake_scheduled_ = true;
    }
  }
  if (run_now)
    drain();
  else if (wake && wake_)
    wake_();
}

void UiWorkQueue::drain() {
  if (running_) return;
  running_ = true;
  for (;;) {
    std::function<void()> item;
    {
      std::lock_guard lock(mutex_);
      if (items_.empty()) {
        wake_scheduled_ = false;
        break;
      }
      // Taken out under the lock but run after its release: an item may itself post, and the mutex
      // is not recursive.
      item = std::move(items_.front());
      items_.pop_front();
    }
    // Nothing may escape into the main loop.
    try {
      item();
    } catch (const std::exception& ex) {
      std::fprintf(stderr, "[host] UI task failed: %s\n", ex.what());
    } catch (...) {
      std::fprintf(stderr, "[host] UI task failed\n");
    }
  }
  running_ = false;
}

std::size_t UiWorkQueue::pending() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace varnolt
