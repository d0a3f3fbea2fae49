#include "terminal/flow_window.hpp"

#include <algorithm>
#include <utility>

namespace varnolt {

void FlowWindow::wait_for_room() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return closed_ || !engaged_ || in_flight_bytes_ <= window_; });
}

void FlowWindow::sent(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  in_flight_.push_back(bytes);
  in_flight_bytes_ += bytes;
}

void FlowWindow::acknowledge(std::size_t events) {
  {
    std::lock_guard lock(mutex_);
    engaged_ = true;
    for (std::size_t n = std::min(events, in_flight_.size()); n > 0; --n) {
      in_flight_bytes_ -= in_flight_.front();
      in_flight_.pop_front();
    }
  }
  room_.notify_all();
}

void FlowWindow::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  room_.notify_all();
}

std::size_t FlowWindow::unacknowledged_bytes() const {
  std::lock_guard lock(mutex_);
  return in_flight_bytes_;
}

void FlowWindows::put(const std::string& id, std::shared_ptr<FlowWindow> window) {
  auto replaced = windows_.with([&](auto& windows) { return std::exchange(windows[id], std::move(window)); });
  if (replaced) replaced->close();
}

std::shared_ptr<FlowWindow> FlowWindows::find(const std::string& id) const {
  return windows_.with([&](const auto& windows) -> std::shared_ptr<FlowWindow> {
    auto it = windows.find(id);
    return it == windows.end() ? nullptr : it->second;
  });
}

void FlowWindows::close(const std::string& id) {
  auto window = windows_.with([&](auto& windows) -> std::shared_ptr<FlowWindow> {
    auto node = windows.extract(id);
    return node ? node.mapped() : nullptr;
  });
  if (window) window->close();
}

void FlowWindows::close_all() {
  std::map<std::string, std::shared_ptr<FlowWindow>> taken;
  windows_.with([&](auto& windows) { taken.swap(windows); });
  for (auto& [id, window] : taken) window->close();
}

}  // namespace varnolt
