// The notification facility: desktop notifications through libnotify. Showing is synchronous
// and fails fast without a notification service; every failure is ignored.
#pragma once

#include <mutex>
#include <string>

namespace varnolt {

class Notifier {
 public:
  explicit Notifier(const std::string& app_name);
  // Callable from any thread.
  void show(const std::string& title, const std::string& body);

 private:
  std::mutex mutex_;
  bool ready_ = false;
};

}  // namespace varnolt
