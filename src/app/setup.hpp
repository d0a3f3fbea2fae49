// The setup step: runs once on the UI thread when the event loop is ready, before any command is
// served. Loads what the program remembers, builds AppState, registers it and starts the
// background threads. Conditions it cannot survive end the process with exit code 101.
#pragma once

#include <filesystem>

#include "host/app_handle.hpp"
#include "sys/result.hpp"

namespace varnolt {

// The per-user configuration folder (not created here).
Result<std::filesystem::path> resolve_config_dir();

void setup(AppHandle& app, StateStore& store);

}  // namespace varnolt
