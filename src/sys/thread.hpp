// Background threads: one way to start them, so that every thread carries a name the system's
// tools show and nothing that escapes its body ends the process unseen.
#pragma once

#include <functional>
#include <string>

#include "sys/result.hpp"

namespace varnolt {

// Starts a detached thread named name (the system keeps its first 15 bytes) that runs body. What
// escapes body is caught and written on standard error with the thread's name. Fails with the
// system's text when no thread can be started.
[[nodiscard]] Status start_thread(std::string name, std::function<void()> body);

// What a started thread runs: names the calling thread, then runs body, catching and logging
// whatever escapes it.
void run_named(const std::string& name, const std::function<void()>& body);

// The same for a thread the program cannot run without: one that cannot be started ends the
// process with "failed to spawn thread" and the system's error (exit code 101).
void start_thread_or_exit(std::string name, std::function<void()> body);

}  // namespace varnolt
