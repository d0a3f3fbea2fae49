// The start-up thread: builds the application configuration on a thread of its own with an
// 8 MiB stack, joined before the event loop starts. Its failures are fatal (exit code 101).
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "sys/result.hpp"

namespace varnolt {

inline constexpr std::size_t kStartupStackBytes = std::size_t{8} * 1024 * 1024;
// The thread's name (at most 15 bytes, the kernel's limit).
inline constexpr const char* kStartupThreadName = "gen-app-context";

// What went wrong on the start-up thread: the message to print, in order.
struct StartupFailure {
  std::vector<std::string> lines;
};

// Runs build on the start-up thread and returns its result after the join.
[[nodiscard]] std::expected<AppContext, StartupFailure> build_on_startup_thread(std::function<AppContext()> build);

// Prints the failure's lines on standard error and ends the process with exit code 101.
[[noreturn]] void exit_on_startup_failure(const StartupFailure& failure);

}  // namespace varnolt
