#include "app/commands.hpp"

namespace varnolt {

void register_app_commands(Dispatcher& table) {
  // Reads no argument, not even a raw-bytes body, and needs no state.
  table.add("app_version", [](Call& call) { call.resolve(kAppVersion); });
}

Dispatcher build_command_table() {
  Dispatcher table;
  register_app_commands(table);
  register_workspace_commands(table);
  register_file_commands(table);
  register_terminal_commands(table);
  register_mission_commands(table);
  register_clipboard_commands(table);
  return table;
}

}  // namespace varnolt
