// The UI thread's work in arrival order: the page's calls and the tasks other threads hand to
// the UI thread. One item runs at a time; an item that spins a nested main loop (a clipboard
// wait, a dialog) never lets another item start: the outer drain runs it afterwards.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace varnolt {

class UiWorkQueue {
 public:
  // wake (callable from any thread) must make the UI thread call drain() soon.
  explicit UiWorkQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

  // Callable from any thread.
  void post(std::function<void()> item);

  // UI thread: runs item at once when nothing is queued or running (the order is the same as
  // posting it), else queues it behind the others.
  void run_or_post(std::function<void()> item);

  // UI thread: runs queued items in order until none is left; returns at once when called
  // from inside an item.
  void drain();

  bool busy() const { return running_; }
  std::size_t pending() const;

 private:
  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> items_;
  bool wake_scheduled_ = false;
  bool running_ = false;  // UI thread only
};

}  // namespace varnolt
