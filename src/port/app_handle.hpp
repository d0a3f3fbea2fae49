// What subsystem code may ask of the desktop host: events to the page, a task on the UI thread,
// a desktop notification, the clipboard. The window's implementation lives in host/; tests use a
// recording double (tests/support). Code that only sends events takes an EventSink.
#pragma once

#include <functional>
#include <string>

#include "port/clipboard.hpp"
#include "port/events.hpp"

namespace varnolt {

class AppHandle : public EventSink {
 public:
  // Runs task on the UI thread, soon; callable from any thread.
  virtual void on_main_thread(std::function<void()> task) = 0;

  // Shows a desktop notification; failures are ignored.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // The system clipboard; use it on the UI thread only.
  virtual Clipboard& clipboard() = 0;
};

}  // namespace varnolt
