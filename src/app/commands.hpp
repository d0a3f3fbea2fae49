// The command table of the program: every command name bound to its wrapper. Each subsystem
// registers its own wrappers from its commands_<area>.cpp file.
#pragma once

#include "app/state_store.hpp"
#include "ipc/dispatcher.hpp"

namespace varnolt {

inline constexpr const char* kAppVersion = "0.1.0";

// Builds the dispatcher with every command of the program; its wrappers read the state from store,
// which must outlive the table.
Dispatcher build_command_table(const StateStore& store);

void register_app_commands(Dispatcher& table);
void register_workspace_commands(Dispatcher& table, const StateStore& store);
// Files, clone, agent-program probe, WSL and the workspace watcher.
void register_file_commands(Dispatcher& table, const StateStore& store);
void register_terminal_commands(Dispatcher& table, const StateStore& store);
void register_mission_commands(Dispatcher& table, const StateStore& store);
void register_clipboard_commands(Dispatcher& table, const StateStore& store);

// A wrapper that reads the registered state, bound to the store it reads it from.
using StateWrapper = void (*)(const StateStore& store, Call& call);
inline Wrapper with_store(const StateStore& store, StateWrapper wrapper) {
  return [&store, wrapper](Call& call) { wrapper(store, call); };
}

}  // namespace varnolt
