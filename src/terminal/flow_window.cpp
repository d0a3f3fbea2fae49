/*
 * Holds back a sender while too much of its output is unacknowledged, and sizes that limit from
 * the pace of acknowledgements. A sender calls wait_for_room, then sent, which records the size
 * without checking for room; acknowledge takes sizes off in the same order and wakes the waiters.
 * A mutex guards the state of a window, and FlowWindows finds windows by id and closes those it
 * replaces or removes.
 */
#include "terminal/flow_window.hpp"

#include <algorithm>
#include <utility>

namespace varnolt {

void FlowWindow::wait_for_room() {
  std::unique_lock lock(mutex_);
  if (has_room()) return;
  holding_ = true;
  room_.wait(lock, [&] { return has_room(); });
  holding_ = false;
}

void FlowWindow::sent(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  in_flight_.push_back(bytes);
  in_flight_bytes_ += bytes;
}

void FlowWindow::acknowledge(std::size_t events, Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    // A count above the number of events in flight is cut to it, so a surplus acknowledgement
    // takes nothing from an empty queue.
    for (std::size_t n = std::min(events, in_flight_.size()); n > 0; --n) {
      in_flight_bytes_ -= in_flight_.front();
      period_bytes_ += in_flight_.front();
      in_flight_.pop_front();
    }
    if (!engaged_) {
      engaged_ = true;
      period_start_ = now;
      // The first acknowledgement only starts the clock: its bytes have no earlier time to be
      // measured from.
      period_bytes_ = 0;
    } else if (auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - period_start_);
               elapsed >= sizing_.period) {
      // What the page parsed, as a rate over the elapsed time (an idle gap counts as slow).
      const auto period_us = static_cast<std::size_t>(std::chrono::microseconds(sizing_.period).count());
      const std::size_t per_period = period_bytes_ * period_us / static_cast<std::size_t>(elapsed.count());
      // With a 50 ms period, 200000 bytes over 100 ms give 100000 per period and a window of
      // 200000 before clamping.
      window_ = std::clamp(2 * per_period, sizing_.min_bytes, sizing_.max_bytes);
      period_start_ = now;
      period_bytes_ = 0;
    }
  }
  room_.notify_all();
}

void FlowWindow::close() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a waiter between its check and its sleep cannot miss the
    // notification.
    closed_ = true;
  }
  room_.notify_all();
}

bool FlowWindow::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t FlowWindow::unacknowledged_bytes() const {
  std::lock_guard lock(mutex_);
  return in_flight_bytes_;
}

std::size_t FlowWindow::window_bytes() const {
  std::lock_guard lock(mutex_);
  return window_;
}

bool FlowWindow::holding() const {
  std::lock_guard lock(mutex_);
  return holding_;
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
