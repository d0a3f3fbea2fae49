#include "app/setup.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "mission/detection.hpp"
#include "mission/policy.hpp"
#include "terminal/run_end.hpp"
#include "workspace/claude_config.hpp"
#include "workspace/clipboard_watcher.hpp"
#include "workspace/recents.hpp"
#include "workspace/settings.hpp"

namespace varnolt {
namespace {

constexpr const char* kAppIdentifier = "com.tavrendel.ide";

// The home folder as GLib finds it: HOME, else the password database.
Result<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  int err = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  if (found && found->pw_dir && *found->pw_dir) return std::filesystem::path(found->pw_dir);
  return fail(err != 0 ? std::error_code(err, std::generic_category()).message()
                       : std::string("no home folder for the user"));
}

}  // namespace

Result<std::filesystem::path> resolve_config_dir() {
  // The folder GLib's g_get_user_config_dir() names, read afresh (GLib caches its first answer).
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / kAppIdentifier;
  auto home = home_folder();
  if (!home) return fail(home.error());
  return *home / ".config" / kAppIdentifier;
}

Result<std::filesystem::path> resolve_runs_dir() {
  // Beside the web view's cache (g_get_user_cache_dir()), outside the configuration folder.
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg)
    return std::filesystem::path(xdg) / kAppIdentifier / "runs";
  auto home = home_folder();
  if (!home) return fail(home.error());
  return *home / ".cache" / kAppIdentifier / "runs";
}

void exit_on_start_failure(std::string_view message, std::string_view error) {
  std::cerr << message << ": " << error << std::endl;
  std::_Exit(101);
}

void setup(AppHandle& app, StateStore& store) {
  // Before anything else, and before any agent program can start.
  repair_claude_config();

  auto config_dir = resolve_config_dir();
  if (!config_dir) exit_on_start_failure("impossible de résoudre app_config_dir", config_dir.error());

  // This run is recorded before any agent program starts, and the jobs that runs ended without
  // their sessions' end left behind are ended. Without a record the program still runs.
  auto runs = resolve_runs_dir();
  Status recorded = runs ? start_run(*runs) : Status(fail(runs.error()));
  if (!recorded) std::cerr << "[pty] exécution non enregistrée : " << recorded.error() << std::endl;

  // Each load reads its one file and writes nothing; an absent or invalid file gives the empty
  // list or the defaults.
  RecentList recents = load_recents(*config_dir);
  AppSettings settings = load_settings(*config_dir);
  auto policies = std::make_shared<PolicyStore>(load_policies(*config_dir));

  auto state = std::make_shared<AppState>();
  state->config_dir = *config_dir;
  state->recents.with([&](RecentList& list) { list = std::move(recents); });
  state->settings.with([&](AppSettings& record) { record = std::move(settings); });
  state->policies = std::move(policies);
  store.manage(std::move(state));

  // Then, in this order, with the application state registered: the clipboard watcher
  // (workspace) and the detection thread (mission control), each with what it uses of the
  // registered state, which the store holds for the life of the process.
  std::shared_ptr<AppState> registered = store.get();
  spawn_clipboard_watcher(app, registered->config_dir, registered->last_shot);
  spawn_detection_thread(app, registered->mission_scope());
}

}  // namespace varnolt
