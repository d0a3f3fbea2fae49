// Host benchmark, in one run under a virtual display:
//  1. the round trip of window.__host.invoke for a tiny command, against a bare WebKit script
//     message handler with reply that answers at once;
//  2. the throughput of terminal-like events (4 KB chunks of coloured text) through
//     AppHandle::emit_bounded to a page listener, against a bare loop that evaluates one
//     script per chunk on the same kind of view.
// Prints each figure and the ratios (goals: round trip within 1.5x, throughput at least 0.8x).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/app_context.hpp"
#include "host/host.hpp"
#include "unit/host/memory_table.hpp"
#include "unit/host/view_driver.hpp"

namespace varnolt {
namespace {

using testing::MemoryTable;
using testing::pump_until;
using testing::run_in_page;

constexpr int kRoundTrips = 1000;
constexpr int kChunks = 4000;  // 16 MB of terminal output
constexpr int kRounds = 3;
constexpr int kRoundTripRounds = 9;  // short rounds, interleaved: the best of each resists a busy machine

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A chunk of terminal output: colour sequences around short words, 4096 bytes.
std::string terminal_chunk(int n) {
  std::string out;
  static const char* colours[] = {"\x1b[31m", "\x1b[32m", "\x1b[1;34m", "\x1b[0m", "\x1b[38;5;208m"};
  while (out.size() < 4096) {
    out += colours[(n + out.size()) % 5];
    out += "src/module_" + std::to_string(n) + ".cpp:" + std::to_string(out.size()) + " ok\r\n";
  }
  out.resize(4096);
  return out;
}

struct BareView {
  GtkWidget* window;
  WebKitWebView* view;
  int posted = 0;
};

gboolean on_bare_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bare = static_cast<BareView*>(data);
  ++bare->posted;
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "{\"ok\":true,\"value\":\"0.1.0\"}");
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

BareView* make_bare_view() {
  auto* bare = new BareView{};
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_bare_message), bare);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  bare->view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
  bare->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(bare->window), 800, 600);
  gtk_container_add(GTK_CONTAINER(bare->window), GTK_WIDGET(bare->view));
  gtk_widget_show_all(bare->window);
  webkit_web_view_load_html(bare->view, "<!doctype html><title>bare</title>", "app://bare/");
  return bare;
}

double page_seconds(WebKitWebView* view, const std::string& body) {
  auto r = run_in_page(view, body);
  if (!r || !r->is_number()) {
    std::fprintf(stderr, "bench: page failed: %s\n", r ? r->dump().c_str() : r.error().c_str());
    std::exit(1);
  }
  return r->get<double>() / 1000.0;
}

// A page script run for its effect: a failure ends the run, as above, instead of a wait that
// never ends.
void page_run(WebKitWebView* view, const std::string& body) {
  auto r = run_in_page(view, body);
  if (!r) {
    std::fprintf(stderr, "bench: page failed: %s\n", r.error().c_str());
    std::exit(1);
  }
}

std::string round_trip_script(const std::string& call) {
  return "const t0 = performance.now(); for (let i = 0; i < " + std::to_string(kRoundTrips) + "; i++) { " + call +
         " } return performance.now() - t0;";
}

// Our path: a producer thread emits every chunk; the page listener counts what arrived.
double host_throughput(Host& host) {
  page_run(host.view(), R"(
    window.bytes = 0; window.count = 0;
    if (!window.cb) {
      window.cb = window.__host.transformCallback((e) => { window.bytes += e.payload.data.length; window.count++; });
      await window.__host.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: window.cb });
    }
  )");
  auto start = std::chrono::steady_clock::now();
  std::thread producer([&] {
    for (int i = 0; i < kChunks; ++i) host.emit_bounded("pty:data", Json{{"id", "bench"}, {"data", terminal_chunk(i)}});
  });
  pump_until(
      [&] {
        auto n = run_in_page(host.view(), "return window.count;");
        return n && *n == kChunks;
      },
      std::chrono::minutes(5));
  double took = seconds_since(start);
  producer.join();
  return kChunks / took;
}

// The bare loop: a producer thread hands chunks over; the main loop evaluates one script per
// chunk, with the payload written by the same JSON writer.
double bare_throughput(BareView& bare) {
  page_run(
      bare.view,
      "window.bytes = 0; window.count = 0; window.sink = (p) => { window.bytes += p.data.length; window.count++; };");
  std::mutex mutex;
  std::deque<std::string> chunks;
  auto start = std::chrono::steady_clock::now();
  std::thread producer([&] {
    for (int i = 0; i < kChunks; ++i) {
      std::string script = "window.sink(" + to_compact_json(Json{{"id", "bench"}, {"data", terminal_chunk(i)}}) + ");";
      std::lock_guard lock(mutex);
      chunks.push_back(std::move(script));
    }
  });
  int sent = 0;
  pump_until(
      [&] {
        std::deque<std::string> take;
        {
          std::lock_guard lock(mutex);
          take.swap(chunks);
        }
        for (auto& script : take) {
          webkit_web_view_evaluate_javascript(bare.view, script.data(), static_cast<gssize>(script.size()), nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
          ++sent;
        }
        if (sent < kChunks) return false;
        auto n = run_in_page(bare.view, "return window.count;");
        return n && *n == kChunks;
      },
      std::chrono::minutes(5));
  double took = seconds_since(start);
  producer.join();
  return kChunks / took;
}

int bench_main() {
  char tmpl[] = "/tmp/varnolt-bench-XXXXXX";
  std::string root = mkdtemp(tmpl);
  for (auto [var, sub] : {std::pair{"HOME", "home"},
                          {"XDG_CONFIG_HOME", "config"},
                          {"XDG_DATA_HOME", "data"},
                          {"XDG_CACHE_HOME", "cache"}}) {
    std::filesystem::create_directories(root + "/" + sub);
    setenv(var, (root + "/" + sub).c_str(), 1);
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_host: no display\n");
    return 1;
  }
  MemoryTable table(std::map<std::string, std::string>{{"/index.html", "<!doctype html><title>Varnolt IDE</title>"}});
  AppContext context = generate_app_context(table.table(), {});
  Dispatcher commands;
  commands.add("ping", [](Call& call) { call.resolve("0.1.0"); });
  Host host(context, commands, HostOptions{});
  if (!host.open_main_window()) return 1;
  BareView* bare = make_bare_view();
  pump_until([&] { return !webkit_web_view_is_loading(host.view()) && !webkit_web_view_is_loading(bare->view); });

  // Warm both paths, then keep the best of a few rounds of each, interleaved.
  page_seconds(host.view(), round_trip_script("await window.__host.invoke('ping', {});"));
  page_seconds(bare->view, round_trip_script("await window.webkit.messageHandlers.bare.postMessage('{}');"));
  double ours_rt = 1e9, bare_rt = 1e9, ours_tp = 0, bare_tp = 0;
  for (int r = 0; r < kRoundTripRounds; ++r) {
    ours_rt =
        std::min(ours_rt, page_seconds(host.view(), round_trip_script("await window.__host.invoke('ping', {});")));
    bare_rt = std::min(
        bare_rt, page_seconds(bare->view, round_trip_script("JSON.parse(await window.webkit.messageHandlers.bare."
                                                            "postMessage(JSON.stringify({cmd:'ping',args:{}})));")));
  }
  for (int r = 0; r < kRounds; ++r) {
    ours_tp = std::max(ours_tp, host_throughput(host));
    bare_tp = std::max(bare_tp, bare_throughput(*bare));
  }
  const double ours_us = ours_rt / kRoundTrips * 1e6, bare_us = bare_rt / kRoundTrips * 1e6;
  std::printf("invoke round trip: ours %.1f us, bare %.1f us, ratio %.2fx (goal <= 1.5x)\n", ours_us, bare_us,
              ours_us / bare_us);
  std::printf(
      "event throughput (4 KB chunks): ours %.0f/s (%.1f MB/s), bare %.0f/s (%.1f MB/s), ratio %.2fx "
      "(goal >= 0.8x)\n",
      ours_tp, ours_tp * 4096 / 1e6, bare_tp, bare_tp * 4096 / 1e6, ours_tp / bare_tp);
  std::fflush(stdout);
  std::filesystem::remove_all(root);
  _exit(0);
}

}  // namespace
}  // namespace varnolt

int main() { return varnolt::bench_main(); }
