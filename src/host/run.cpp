#include "host/run.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "app/app_context.hpp"
#include "app/commands.hpp"
#include "app/setup.hpp"
#include "app/startup.hpp"
#include "app/state.hpp"
#include "host/host.hpp"
#include "terminal/run_end.hpp"

namespace varnolt {
namespace {

[[noreturn]] void fatal(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  _exit(101);
}

}  // namespace

void run(int argc, char** argv, const Program& program) {
  HostOptions options = host_options_from(argc, argv);
  // Without automation no remote inspector may open, whatever the environment says.
  if (!options.automation) g_unsetenv("WEBKIT_INSPECTOR_SERVER");

  // The application: its one command handler; the dialog and notification facilities come with
  // the host.
  // Lives as long as the process, like the host below.
  auto* store = new StateStore();
  static const Dispatcher commands = build_command_table(*store);

  auto context = build_on_startup_thread([&] { return generate_app_context(program.frontend, program.icon_png); });
  if (!context) exit_on_startup_failure(context.error());

  if (!gtk_init_check(&argc, &argv)) fatal("Échec du lancement de l'application : impossible d'ouvrir l'écran");

  // Lives as long as the process: detached threads may still reach the host and the state
  // while the process ends.
  auto* app_context = new AppContext(*context);
  auto* host = new Host(*app_context, commands, options);
  if (program.configure) program.configure(*host);
  if (auto opened = host->open_main_window(); !opened) fatal("Failed to setup app: " + opened.error());
  host->set_on_closed([] { gtk_main_quit(); });

  // The loop has not turned yet: no call of the page is served before setup has finished.
  setup(*host, *store);

  gtk_main();
  // The window is gone: every session ends, and with it every job its programs started.
  if (auto state = store->get()) end_run(*state);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(0);
}

}  // namespace varnolt
