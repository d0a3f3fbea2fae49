// The setup step: runs once on the UI thread when the event loop is ready, before any command is
// served. Repairs the Claude program's configuration, loads what the program remembers, builds
// AppState, registers it and starts the background threads. Conditions it cannot survive end the
// process with exit code 101.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "app/state_store.hpp"
#include "port/app_handle.hpp"
#include "sys/result.hpp"

namespace varnolt {

// The per-user configuration folder (not created here): XDG_CONFIG_HOME, else ~/.config, joined
// with the application identifier.
Result<std::filesystem::path> resolve_config_dir();

// The folder of the record of live runs: XDG_CACHE_HOME, else ~/.cache, joined with the
// application identifier and "runs".
Result<std::filesystem::path> resolve_runs_dir();

// Writes "<message>: <error>" on standard error and ends the process with exit code 101.
[[noreturn]] void exit_on_start_failure(std::string_view message, std::string_view error);

void setup(AppHandle& app, StateStore& store);

}  // namespace varnolt
