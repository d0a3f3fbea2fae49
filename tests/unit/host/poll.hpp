// Waits for a condition with a deadline instead of sleeping a fixed time; the default deadline only
// guards against a hang, however loaded the machine.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace varnolt::testing {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds deadline = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace varnolt::testing
