// What subsystem code may ask of the desktop host: send an event to the page, look up the
// application state, run a task on the UI thread, show a desktop notification. The window's
// implementation lives in host/; tests use a recording double (tests/support).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "port/clipboard.hpp"
#include "sys/json.hpp"

namespace varnolt {

struct AppState;

// The framework's state store: one AppState per process, registered once by the setup step.
class StateStore {
 public:
  // Registers state unless one is registered already (then the new one is dropped). Returns
  // whether it was registered.
  bool manage(std::shared_ptr<AppState> state) {
    std::lock_guard lock(mutex_);
    if (state_) return false;
    state_ = std::move(state);
    return true;
  }
  std::shared_ptr<AppState> get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Queues an event for every listener of the page; callable from any thread, never blocks.
  // Events reach the page in the order they were emitted, each delivered on its own.
  virtual void emit(std::string_view event, const Json& payload) = 0;

  // Like emit, but waits while the host's event queue holds more than its byte bound, so that a
  // flooding producer (a terminal reader) is slowed down instead of growing memory.
  virtual void emit_bounded(std::string_view event, const Json& payload) = 0;
  // The same with a payload already written as JSON text (valid JSON, valid UTF-8), for the
  // terminal readers, which write their payloads directly. By default it is read back and
  // emitted as a value; the window's host queues the text as it is.
  virtual void emit_bounded_json(std::string_view event, std::string payload_json) {
    emit_bounded(event, parse_json(payload_json).value_or(Json()));
  }

  // The registered application state, or null before the setup step registered it.
  virtual std::shared_ptr<AppState> state() const = 0;

  // Runs task on the UI thread, soon; callable from any thread.
  virtual void on_main_thread(std::function<void()> task) = 0;

  // Shows a desktop notification; failures are ignored.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // The system clipboard; use it on the UI thread only.
  virtual Clipboard& clipboard() = 0;
};

}  // namespace varnolt
