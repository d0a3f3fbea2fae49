// The native side of the page bridge: takes each message the page posts, answers it exactly
// once, and routes it. In order: the page's origin, the message's shape, facility calls
// ("plugin:...") against the window's permissions, then the program's own commands through the
// dispatcher. Every call runs through the UI work queue, one at a time, in arrival order.
#pragma once

#include <functional>
#include <string>

#include "host/folder_picker.hpp"
#include "host/listeners.hpp"
#include "host/ui_queue.hpp"
#include "ipc/dispatcher.hpp"

namespace varnolt {

class AppHandle;

// One message of the page as it arrived.
struct IncomingMessage {
  std::optional<std::string> text;  // none when the page posted something other than a string
  bool origin_local = false;        // the calling view shows a page of our own origin
  std::string window_label;
  std::function<void(std::string envelope)> reply;  // {"ok":true,"value":...} or {"ok":false,"error":...}
};

class Bridge {
 public:
  Bridge(const Dispatcher& commands, AppHandle& app, ListenerTable& listeners, UiWorkQueue& work, FolderPicker& picker)
      : commands_(commands), app_(app), listeners_(listeners), work_(work), picker_(&picker) {}

  void set_folder_picker(FolderPicker& picker) { picker_ = &picker; }

  // Answers the message now or queues it; answered exactly once either way.
  void receive(IncomingMessage message);

  static std::string ok_envelope(const std::string& value_json);
  static std::string error_envelope(const std::string& error_json);

 private:
  void run_facility(const std::string& name, const Json& args, const std::function<void(Reply)>& answer);

  const Dispatcher& commands_;
  AppHandle& app_;
  ListenerTable& listeners_;
  UiWorkQueue& work_;
  FolderPicker* picker_;
};

}  // namespace varnolt
