// The command table of the program: every command name bound to its wrapper. Each subsystem
// registers its own wrappers from its commands_<area>.cpp file.
#pragma once

#include "ipc/dispatcher.hpp"

namespace varnolt {

inline constexpr const char* kAppVersion = "0.1.0";

// Builds the dispatcher with every command of the program.
Dispatcher build_command_table();

void register_app_commands(Dispatcher& table);
void register_workspace_commands(Dispatcher& table);
// Files, clone, agent-program probe, WSL and the workspace watcher.
void register_file_commands(Dispatcher& table);
void register_terminal_commands(Dispatcher& table);
void register_mission_commands(Dispatcher& table);
void register_clipboard_commands(Dispatcher& table);

}  // namespace varnolt
