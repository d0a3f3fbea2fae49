// The program's start: the command table, the configuration built on the start-up thread, the
// window "main" with its page, the setup step, then the main loop until the window closes.
#pragma once

#include <functional>
#include <span>

#include "app/frontend.hpp"

namespace varnolt {

class Host;

struct Program {
  const FrontendTable& frontend;
  std::span<const unsigned char> icon_png;
  // Runs on the UI thread once the host exists, before the window opens (installs the
  // platform pieces the host hands to subsystem code, such as the clipboard).
  std::function<void(Host&)> configure;
};

// Returns only by ending the process: exit code 0 when the window closes, 101 when start-up fails.
[[noreturn]] void run(int argc, char** argv, const Program& program);

}  // namespace varnolt
