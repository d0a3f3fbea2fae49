#include "app/setup.hpp"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/state.hpp"
#include "workspace/clipboard_watcher.hpp"

namespace varnolt {

Result<std::filesystem::path> resolve_config_dir() {
  // XDG_CONFIG_HOME, else ~/.config, as GLib's user config folder resolves it.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / "com.tavrendel.ide";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".config" / "com.tavrendel.ide";
  return fail("no home folder");
}

void setup(AppHandle& app, StateStore& store) {
  (void)app;
  auto config_dir = resolve_config_dir();
  if (!config_dir) {
    std::cerr << "impossible de résoudre app_config_dir: " << config_dir.error() << std::endl;
    std::_Exit(101);
  }
  auto state = std::make_shared<AppState>();
  state->config_dir = *config_dir;
  store.manage(std::move(state));
  spawn_clipboard_watcher(app);
}

}  // namespace varnolt
