#include "app/commands.hpp"

namespace varnolt {

void register_app_commands(Dispatcher& table) {
  // Reads no argument, not even a raw-bytes body, and needs no state.
  table.add("app_version", [](Call& call) { call.resolve(kAppVersion); });
}

Dispatcher build_command_table(const StateStore& store) {
  Dispatcher table;
  register_app_commands(table);
  register_workspace_commands(table, store);
  register_file_commands(table, store);
  register_terminal_commands(table, store);
  register_mission_commands(table, store);
  register_clipboard_commands(table, store);
  return table;
}

}  // namespace varnolt
