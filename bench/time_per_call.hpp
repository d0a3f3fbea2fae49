// The one timing loop of the C++ benchmarks: nanoseconds per call, the best of five rounds, each
// long enough (60 ms) to be measured well.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>

namespace varnolt::bench {

// batch: calls between two reads of the clock; fewer for a call that costs tens of microseconds.
template <class Fn>
double time_per_call(Fn&& fn, int batch = 64) {
  using Clock = std::chrono::steady_clock;
  double best = 1e300;
  for (int round = 0; round < 5; ++round) {
    std::size_t calls = 0;
    auto start = Clock::now();
    auto end = start;
    do {
      for (int i = 0; i < batch; ++i) fn();
      calls += static_cast<std::size_t>(batch);
      end = Clock::now();
    } while (end - start < std::chrono::milliseconds(60));
    best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls));
  }
  return best;
}

}  // namespace varnolt::bench
