// A host double for unit tests: records every event and notification, and runs main-thread tasks
// at once (or keeps them until run_pending). It needs only the ports, so every layer's tests use it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "port/app_handle.hpp"

namespace varnolt::testing {

struct RecordedEvent {
  std::string name;
  Json payload;
  OutputLane lane = OutputLane::bulk;  // the lane of an output stream's event
};

// One mutex guards the events, tasks and notifications, and the readers return copies, so a test
// can inspect them while other threads record.
class RecordingHost : public AppHandle {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    // The lane is not given here and stays bulk, so it carries information only for events from
    // emit_output.
    events_.push_back({std::string(event), payload});
  }
  void emit_bounded(std::string_view event, const Json& payload) override { emit(event, payload); }
  // Each text becomes its own event, in order. The lock is taken per text, so events from other
  // threads may fall between them.
  void emit_output(std::string_view stream, std::vector<std::string> texts, OutputLane lane) override {
    for (auto& text : texts) {
      Json payload = Json::object();
      payload["id"] = std::string(stream);
      payload["data"] = std::move(text);
      std::lock_guard lock(mutex_);
      events_.push_back({"pty:data", std::move(payload), lane});
    }
  }
  void on_main_thread(std::function<void()> task) override {
    // The task runs on the caller's thread before the lock is taken, so it may itself emit or
    // notify.
    if (run_tasks_at_once) {
      task();
      return;
    }
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  void notify(const std::string& title, const std::string& body) override {
    std::lock_guard lock(mutex_);
    notifications_.push_back({title, body});
  }

  Clipboard& clipboard() override { return *clipboard_impl; }

  void run_pending() {
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard lock(mutex_);
      // Swapping the list out lets tasks run unlocked, as the mutex is not recursive. A task
      // queued meanwhile waits for the next run_pending.
      tasks.swap(tasks_);
    }
    for (auto& t : tasks) t();
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> events_named(std::string_view name) const {
    std::vector<RecordedEvent> out;
    // events() does the locking; holding the mutex here as well would deadlock.
    for (auto& e : events())
      if (e.name == name) out.push_back(e);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
  }
  // Queued tasks are kept, and a later run_pending still runs them.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    notifications_.clear();
  }

  // clipboard() dereferences this unchecked, so a replacement must not be null.
  std::unique_ptr<Clipboard> clipboard_impl = std::make_unique<NoClipboard>();
  bool run_tasks_at_once = true;

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::vector<std::function<void()>> tasks_;
  std::vector<std::pair<std::string, std::string>> notifications_;
};

}  // namespace varnolt::testing
