// The one application state: built once by the setup step, registered in the state store and
// never destroyed. Every member but config_dir sits behind its own lock; take one at a time (the
// one nesting is ptys then screens).
#pragma once

#include <filesystem>

namespace varnolt {

struct AppState {
  std::filesystem::path config_dir;  // fixed after setup; read without a lock
};

}  // namespace varnolt
