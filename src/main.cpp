// Entry point of Varnolt IDE.
#include "app/frontend.hpp"
#include "host/gtk_clipboard.hpp"
#include "host/host.hpp"
#include "host/run.hpp"

// Starts the program through varnolt::run with the embedded frontend and icon; the GTK clipboard
// is created only when the configure callback is invoked.
int main(int argc, char** argv) {
  varnolt::run(
      argc, argv,
      {
          .frontend = varnolt::embedded_frontend(),
          .icon_png = varnolt::embedded_icon_png(),
          .configure = [](varnolt::Host& host) { host.set_clipboard(std::make_unique<varnolt::GtkSystemClipboard>()); },
      });
}
