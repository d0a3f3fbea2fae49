// First paint of the IDE against a bare WebKitGTK window on a trivial page, each in a fresh
// process of this program started by the parent: the time from starting the process to the
// page's first contentful paint (the page's own paint timing, read back as wall-clock time), and
// where it goes: process start to navigation, navigation to DOMContentLoaded and to the paint,
// and the IDE's page alone in a bare window (the page's share without the program's). Runs
// interleaved, after one warm-up pair; prints the medians and best runs and their ratios (goal:
// first contentful paint within 1.15x the bare window).
#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/frontend.hpp"
#include "host/gtk_clipboard.hpp"
#include "host/host.hpp"
#include "host/run.hpp"

extern char** environ;

namespace varnolt {
namespace {

constexpr int kRuns = 9;
constexpr guint kPollMs = 5;
constexpr int kGiveUpMs = 30000;

// Epoch milliseconds of the first contentful paint and of navigation start; DOMContentLoaded and
// the first contentful paint measured from navigation start (empty while not there yet).
constexpr const char* kPaintScript = R"((() => {
  const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  const nav = performance.getEntriesByType('navigation')[0];
  if (!fcp || !nav || !nav.domContentLoadedEventStart) return '';
  return JSON.stringify([performance.timeOrigin + fcp.startTime, nav.domContentLoadedEventStart, fcp.startTime,
                         performance.timeOrigin]);
})())";

double now_epoch_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Probe {
  WebKitWebView* (*view)(void*);
  void* owner;
  bool asked = false;
  int waited_ms = 0;
};

void on_paint_answer(GObject* source, GAsyncResult* result, gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->asked = false;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
  if (!value) return;
  char* text = jsc_value_to_string(value);
  std::string answer = text ? text : "";
  g_free(text);
  g_object_unref(value);
  if (answer.empty()) return;
  std::printf("%s\n", answer.c_str());
  std::fflush(stdout);
  _exit(0);
}

// Asks the page for its paint timing every few milliseconds until it has painted.
gboolean poll_paint(gpointer data) {
  auto* probe = static_cast<Probe*>(data);
  probe->waited_ms += kPollMs;
  if (probe->waited_ms > kGiveUpMs) {
    std::printf("[0,0,0,0]\n");
    std::fflush(stdout);
    _exit(1);
  }
  WebKitWebView* view = probe->view(probe->owner);
  if (!view || probe->asked) return G_SOURCE_CONTINUE;
  probe->asked = true;
  webkit_web_view_evaluate_javascript(view, kPaintScript, -1, nullptr, nullptr, nullptr, on_paint_answer, probe);
  return G_SOURCE_CONTINUE;
}

// The bare page comes through a scheme of its own, as the IDE's does: a real navigation, timed.
void serve_bare(WebKitURISchemeRequest* request, gpointer) {
  static const char kPage[] = "<!doctype html><title>bare</title><p>Varnolt IDE</p>";
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, sizeof kPage - 1, nullptr);
  webkit_uri_scheme_request_finish(request, stream, sizeof kPage - 1, "text/html");
  g_object_unref(stream);
}

[[noreturn]] void child_bare(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) _exit(2);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "bare", serve_bare, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "bare://localhost/index.html");
  static Probe probe{[](void* v) { return static_cast<WebKitWebView*>(v); }, view};
  g_timeout_add(kPollMs, poll_paint, &probe);
  gtk_main();
  _exit(3);
}

// The IDE's own page in a bare window: its files served as they are embedded, with no program
// behind the page (its bridge calls fail), so that the page's share of the first paint shows
// apart from the program's.
void serve_embedded(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = lookup_asset(embedded_frontend(), path ? path : "");
  Result<std::string> bytes = file ? decompress_asset(**file) : Result<std::string>(std::unexpected(file.error()));
  if (!bytes) {
    GError* error = g_error_new_literal(g_quark_from_static_string("bench"), 404, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* held = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  const std::string type(content_type_for((*file)->key));
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(held->size()), type.c_str());
  g_object_unref(stream);
}

[[noreturn]] void child_page(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) _exit(2);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "app");
  webkit_web_context_register_uri_scheme(context, "app", serve_embedded, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, "app://localhost/index.html");
  static Probe probe{[](void* v) { return static_cast<WebKitWebView*>(v); }, view};
  g_timeout_add(kPollMs, poll_paint, &probe);
  gtk_main();
  _exit(3);
}

[[noreturn]] void child_ide(int argc, char** argv) {
  run(argc, argv,
      {
          .frontend = embedded_frontend(),
          .icon_png = embedded_icon_png(),
          .configure =
              [](Host& host) {
                host.set_clipboard(std::make_unique<GtkSystemClipboard>());
                static Probe probe{[](void* h) { return static_cast<Host*>(h)->view(); }, &host};
                g_timeout_add(kPollMs, poll_paint, &probe);
              },
      });
}

struct Sample {
  double start_to_fcp = 0;  // ms
  double nav_to_dcl = 0;
  double nav_to_fcp = 0;
  double start_to_nav = 0;  // the program's own start-up, up to the page's navigation
};

// Starts this program in `mode` and reads back its paint timing.
Sample measure(const char* mode) {
  int out[2];
  if (pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  char self[] = "/proc/self/exe";
  std::string flag = mode;
  char* args[] = {self, flag.data(), nullptr};
  pid_t pid = 0;
  const double started = now_epoch_ms();
  if (posix_spawn(&pid, self, &actions, nullptr, args, environ) != 0) std::exit(1);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double fcp = 0, dcl = 0, nav_fcp = 0, nav = 0;
  if (std::sscanf(text.c_str(), "[%lf,%lf,%lf,%lf]", &fcp, &dcl, &nav_fcp, &nav) != 4 || fcp == 0) {
    std::fprintf(stderr, "bench_host_first_paint: %s gave no paint timing (%s)\n", mode, text.c_str());
    std::exit(1);
  }
  return {fcp - started, dcl, nav_fcp, nav - started};
}

double median(std::vector<double> xs) {
  std::sort(xs.begin(), xs.end());
  return xs[xs.size() / 2];
}

int parent() {
  // One set of user folders for every run, as for a user who starts the program again.
  char tmpl[] = "/tmp/varnolt-bench-paint-XXXXXX";
  std::string root = mkdtemp(tmpl);
  for (auto [var, sub] : {std::pair{"HOME", "home"},
                          {"XDG_CONFIG_HOME", "config"},
                          {"XDG_DATA_HOME", "data"},
                          {"XDG_CACHE_HOME", "cache"}}) {
    std::filesystem::create_directories(root + "/" + sub);
    setenv(var, (root + "/" + sub).c_str(), 1);
  }
  measure("--child-bare");
  measure("--child-ide");
  std::vector<double> bare, ide, bare_dcl, ide_dcl, bare_nav, ide_nav, bare_start, ide_start, page_nav;
  for (int r = 0; r < kRuns; ++r) {
    Sample b = measure("--child-bare");
    Sample i = measure("--child-ide");
    bare.push_back(b.start_to_fcp);
    ide.push_back(i.start_to_fcp);
    bare_dcl.push_back(b.nav_to_dcl);
    ide_dcl.push_back(i.nav_to_dcl);
    bare_nav.push_back(b.nav_to_fcp);
    ide_nav.push_back(i.nav_to_fcp);
    bare_start.push_back(b.start_to_nav);
    ide_start.push_back(i.start_to_nav);
    page_nav.push_back(measure("--child-page").nav_to_fcp);
  }
  std::filesystem::remove_all(root);
  const double ide_best = *std::min_element(ide.begin(), ide.end());
  const double bare_best = *std::min_element(bare.begin(), bare.end());
  std::printf(
      "first contentful paint from process start: ide %.0f ms, bare window %.0f ms, ratio %.2fx "
      "(goal <= 1.15x; medians of %d); best runs: ide %.0f ms, bare %.0f ms, ratio %.2fx\n",
      median(ide), median(bare), median(ide) / median(bare), kRuns, ide_best, bare_best, ide_best / bare_best);
  std::printf(
      "where it goes (medians): process start to navigation: ide %.0f ms, bare %.0f ms; navigation to "
      "DOMContentLoaded: ide %.0f ms, bare %.0f ms; navigation to first contentful paint: ide %.0f ms, "
      "bare %.0f ms, the IDE's page alone in a bare window %.0f ms\n",
      median(ide_start), median(bare_start), median(ide_dcl), median(bare_dcl), median(ide_nav), median(bare_nav),
      median(page_nav));
  return 0;
}

}  // namespace
}  // namespace varnolt

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--child-bare") == 0) varnolt::child_bare(1, argv);
  if (argc > 1 && std::strcmp(argv[1], "--child-ide") == 0) varnolt::child_ide(1, argv);
  if (argc > 1 && std::strcmp(argv[1], "--child-page") == 0) varnolt::child_page(1, argv);
  return varnolt::parent();
}
