// The host through a real WebKit view (under the test run's virtual display): calls from the
// page in arrival order, events from several threads delivered in order, listen and unlisten;
// the window's close asking the page first, the view's own context menu, the dark GTK look,
// the window's icon and the view's painting mode.
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "app/app_context.hpp"
#include "host/host.hpp"
#include "host/page_environment.hpp"
#include "ipc/args.hpp"
#include "unit/host/memory_table.hpp"
#include "unit/host/view_driver.hpp"

namespace varnolt {
namespace {

using testing::MemoryTable;
using testing::pump_until;
using testing::run_in_page;

class RealView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No test touches the real home: the web view's data and cache go to a temporary tree.
    static std::string root = [] {
      char tmpl[] = "/tmp/varnolt-webview-XXXXXX";
      return std::string(mkdtemp(tmpl));
    }();
    for (auto [var, sub] : {std::pair{"HOME", "home"},
                            {"XDG_CONFIG_HOME", "config"},
                            {"XDG_DATA_HOME", "data"},
                            {"XDG_CACHE_HOME", "cache"}}) {
      std::filesystem::create_directories(root + "/" + sub);
      setenv(var, (root + "/" + sub).c_str(), 1);
    }
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    display_ = gtk_init_check(nullptr, nullptr);
  }

  void SetUp() override {
    if (!display_) GTEST_SKIP() << "no display";
    commands_.add("record", [this](Call& call) {
      Args in(call);
      auto text = in.text("text");
      if (!in.ok()) return in.reject();
      recorded_.push_back(text);
      call.resolve(recorded_.size());
    });
    host_ = std::make_unique<Host>(context_, commands_, HostOptions{});
    ASSERT_TRUE(host_->open_main_window());
    ASSERT_TRUE(pump_until([&] {
      return !webkit_web_view_is_loading(host_->view()) &&
             webkit_web_view_get_uri(host_->view()) == std::string("app://localhost/index.html");
    }));
  }

  void TearDown() override {
    if (!host_) return;
    // Let the page finish what it is running before the view goes.
    pump_until([&] { return false; }, std::chrono::milliseconds(50));
    host_.reset();
  }

  Json page(const std::string& body) {
    auto result = run_in_page(host_->view(), body);
    EXPECT_TRUE(result) << result.error();
    return result.value_or(Json());
  }

  static inline bool display_ = false;
  MemoryTable table_{std::map<std::string, std::string>{
      {"/index.html", "<!doctype html><html><head><title>Varnolt IDE</title></head><body></body></html>"}}};
  AppContext context_ = generate_app_context(table_.table(), {});
  Dispatcher commands_;
  std::vector<std::string> recorded_;
  std::unique_ptr<Host> host_;
};

TEST_F(RealView, CallsFromThePageRunInArrivalOrder) {
  auto answers = page(R"(
    const calls = [];
    for (let i = 0; i < 40; i++) calls.push(window.__host.invoke('record', { text: 'c' + i }));
    calls.push(window.__host.invoke('record', {}).catch((e) => 'rejected: ' + e));
    calls.push(window.__host.invoke('Record', {}).catch((e) => 'rejected: ' + e));
    return await Promise.all(calls);
  )");
  ASSERT_EQ(recorded_.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(recorded_[i], "c" + std::to_string(i));
    EXPECT_EQ(answers[i], i + 1);
  }
  EXPECT_EQ(answers[40],
            "rejected: invalid args `text` for command `record`: command record missing required key text");
  EXPECT_EQ(answers[41], "rejected: Command Record not found");
}

TEST_F(RealView, EventsFromManyThreadsArriveInOrderEachOnItsOwn) {
  page(R"(
    window.got = [];
    const cb = window.__host.transformCallback((e) => window.got.push([e.event, e.payload]));
    await window.__host.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: cb });
    await window.__host.invoke('plugin:event|listen', { event: 'agent:gone', target: { kind: 'Any' }, handler: cb });
  )");
  constexpr int kThreads = 4, kEach = 300;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        Json payload = {{"id", "s" + std::to_string(t)}, {"data", std::to_string(i) + "\x1b[31mé</script>"}};
        if (i % 2)
          host_->emit_bounded("pty:data", payload);
        else
          host_->emit("pty:data", payload);
      }
      host_->emit("not:listened", nullptr);
    });
  ASSERT_TRUE(pump_until([&] {
    auto n = run_in_page(host_->view(), "return window.got.length;");
    return n && *n == kThreads * kEach;
  }));
  for (auto& p : producers) p.join();
  // Emitted on one thread: "agent:gone" before "pty:exit" order is the queue order.
  host_->emit("agent:gone", "s0");
  ASSERT_TRUE(pump_until([&] {
    auto n = run_in_page(host_->view(), "return window.got.length;");
    return n && *n == kThreads * kEach + 1;
  }));
  Json got = page("return window.got;");
  std::map<std::string, int> next;
  for (int k = 0; k < kThreads * kEach; ++k) {
    ASSERT_EQ(got[k][0], "pty:data");
    const auto& p = got[k][1];
    std::string data = p["data"];
    int i = std::stoi(data);
    EXPECT_EQ(i, next[p["id"]]) << p.dump();
    EXPECT_EQ(data, std::to_string(i) + "\x1b[31mé</script>");
    next[p["id"]] = i + 1;
  }
  EXPECT_EQ(got.back(), Json::array({"agent:gone", "s0"}));
}

TEST_F(RealView, EveryCharacterOfAPayloadArrivesAsItWasEmittedEachListenerWithItsOwnObject) {
  page(R"(
    window.got = [];
    const h = window.__host;
    const a = h.transformCallback((e) => window.got.push(e.payload));
    const b = h.transformCallback((e) => { e.payload.seen = 'b'; });
    await h.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: b });
    await h.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: a });
    await h.invoke('plugin:event|listen', { event: 'pty:exit', target: { kind: 'Any' }, handler: a });
  )");
  std::string controls;
  for (int c = 1; c < 0x20; ++c) controls += static_cast<char>(c);
  const std::vector<std::string> texts = {controls + "\x7f", "\\u001b \\\x1b \\t \"\\\" é\u2028\u2029 </script>",
                                          "\r\n\x1b[0m\r\n\t", std::string("a\0b", 3)};
  // A terminal's output, then the same texts as payloads written as JSON.
  for (std::size_t i = 0; i < 2 * texts.size(); ++i) {
    const std::string& text = texts[i % texts.size()];
    if (i < texts.size())
      host_->emit_output("s", {text}, OutputLane::bulk);
    else
      host_->emit("pty:data", Json{{"id", "s"}, {"data", text}});
    // Each a batch of its own: the outputs as texts but the one with NUL, which goes by the
    // script, as every object written as JSON does.
    ASSERT_TRUE(pump_until([&] { return page("return window.got.length;") == Json(i + 1); }));
  }
  host_->emit("pty:exit", "s");
  ASSERT_TRUE(pump_until([&] { return page("return window.got.length;") == Json(2 * texts.size() + 1); }));
  // As the page's own JSON writes them, keys in their order.
  auto got = parse_json(page("return JSON.stringify(window.got);").get<std::string>());
  ASSERT_TRUE(got);
  for (std::size_t i = 0; i < 2 * texts.size(); ++i)
    EXPECT_EQ((*got)[i], (Json{{"id", "s"}, {"data", texts[i % texts.size()]}})) << i;
  EXPECT_EQ(got->back(), "s");
}

// A terminal's output goes to the page as a call's arguments; once the page has them, nothing
// of them may stay in the program (agents print gigabytes in a day). The output is made on a
// reader thread and the call on the UI thread: what the UI thread's heap keeps is a copy.
TEST_F(RealView, NothingOfTheOutputHandedToThePageStaysInTheProgram) {
  page(R"(
    window.bytes = 0;
    const h = window.__host;
    const count = h.transformCallback((e) => {
      window.bytes += typeof e.payload === 'string' ? e.payload.length : e.payload.data.length;
    });
    await h.invoke('plugin:event|listen', { event: 'pty:data', target: { kind: 'Any' }, handler: count });
    await h.invoke('plugin:event|listen', { event: 'agent:gone', target: { kind: 'Any' }, handler: count });
  )");
  const std::size_t heap_before = mallinfo2().uordblks;
  const std::string chunk(256 * 1024, 'x');
  constexpr std::size_t kChunks = 128;  // 32 MiB
  std::thread reader([&] {
    for (std::size_t i = 0; i < kChunks; ++i) host_->emit_output("s", {chunk}, OutputLane::bulk);
    host_->emit("agent:gone", "s");  // a text payload that is not output
  });
  const bool all = pump_until([&] { return page("return window.bytes;") == Json(kChunks * chunk.size() + 1); });
  reader.join();
  ASSERT_TRUE(all);
  const auto kept = static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heap_before);
  EXPECT_LT(kept, 4.0 * 1024 * 1024) << "of 32 MiB of output, the UI thread's heap keeps " << kept << " bytes";
}

TEST_F(RealView, UnlistenStopsDeliveriesAndAReloadForgetsListeners) {
  Json ids = page(R"(
    window.got = [];
    const h = window.__host;
    const a = h.transformCallback((e) => window.got.push('a:' + e.payload));
    const b = h.transformCallback((e) => window.got.push('b:' + e.payload));
    const ia = await h.invoke('plugin:event|listen', { event: 'fs:changed', target: { kind: 'Any' }, handler: a });
    const ib = await h.invoke('plugin:event|listen', { event: 'fs:changed', target: { kind: 'Any' }, handler: b });
    return [ia, ib];
  )");
  host_->emit("fs:changed", 1);
  ASSERT_TRUE(pump_until([&] { return page("return window.got.length;") == 2; }));
  page("window.__host.unregisterListener('fs:changed', " + ids[0].dump() + ");" +
       "await window.__host.invoke('plugin:event|unlisten', { event: 'fs:changed', eventId: " + ids[0].dump() + " });");
  host_->emit("fs:changed", 2);
  ASSERT_TRUE(pump_until([&] { return page("return window.got.length;") == 3; }));
  EXPECT_EQ(page("return window.got;"), Json::array({"a:1", "b:1", "b:2"}));

  webkit_web_view_reload(host_->view());
  ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(host_->view()); }));
  page(R"(
    window.got = [];
    const c = window.__host.transformCallback((e) => window.got.push('c:' + e.payload));
    await window.__host.invoke('plugin:event|listen', { event: 'mark', target: { kind: 'Any' }, handler: c });
  )");
  // The old page's listeners are gone: only the new page's marker arrives.
  host_->emit("fs:changed", 3);
  host_->emit("mark", 4);
  ASSERT_TRUE(pump_until([&] { return page("return window.got.length;") == 1; }));
  EXPECT_EQ(page("return window.got;"), Json::array({"c:4"}));
}

// The processes this test process started whose name begins with `name`.
std::vector<pid_t> children_named(const std::string& name) {
  std::vector<pid_t> out;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    const auto open = text.find('(');
    if (close == std::string::npos || open == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && state != "Z" && text.compare(open + 1, name.size(), name) == 0)
      out.push_back(static_cast<pid_t>(std::stoi(pid)));
  }
  return out;
}

// The web process of the test's view: the only one left once those of the earlier tests' views,
// ending with their hosts, are gone.
pid_t the_web_process() {
  std::vector<pid_t> web;
  pump_until([&] { return (web = children_named("WebKitWebProces")).size() == 1; });
  return web.size() == 1 ? web[0] : 0;
}

// The page's web process ends (killed here, as a full disk or a crash would end it): the page is
// loaded again, marked so that it tells the user, and serves calls as before.
TEST_F(RealView, APageWhoseWebProcessEndedIsLoadedAgainMarked) {
  page("window.before = true;");
  const pid_t web = the_web_process();
  ASSERT_NE(web, 0);
  ASSERT_EQ(::kill(web, SIGKILL), 0);
  ASSERT_TRUE(pump_until([&] {
    return !webkit_web_view_is_loading(host_->view()) &&
           webkit_web_view_get_uri(host_->view()) == std::string("app://localhost/index.html#recovered") &&
           children_named("WebKitWebProces").size() == 1 && children_named("WebKitWebProces")[0] != web;
  }));
  EXPECT_EQ(page("return [location.hash, window.before === true];"), Json::array({"#recovered", false}));
  EXPECT_EQ(page("return await window.__host.invoke('record', { text: 'back' });"), 1);
  EXPECT_EQ(recorded_, std::vector<std::string>{"back"});

  // The new web process starts with the page's options, as the first one did.
  std::ifstream in("/proc/" + std::to_string(children_named("WebKitWebProces")[0]) + "/environ", std::ios::binary);
  const std::string environ_text =
      std::string(1, '\0') + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const PageVariable& variable : kPageVariables) {
    const std::string entry = std::string(variable.name) + "=" + g_getenv(std::string(variable.name).c_str());
    EXPECT_NE(environ_text.find(std::string(1, '\0') + entry + std::string(1, '\0')), std::string::npos) << entry;
  }
}

// The question the host shows over the window, if any.
GtkWidget* shown_question() {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  g_list_free(windows);
  return found;
}

// A page that ends again right after it was loaded again is not loaded over and over: the user
// is asked, and the answer loads it.
TEST_F(RealView, APageThatEndsAgainAtOnceWaitsForTheUser) {
  auto end_page = [] {
    const pid_t web = the_web_process();
    return web != 0 && ::kill(web, SIGKILL) == 0;
  };
  auto page_back = [&] {
    return pump_until([&] {
      return !webkit_web_view_is_loading(host_->view()) &&
             webkit_web_view_get_uri(host_->view()) == std::string("app://localhost/index.html#recovered") &&
             children_named("WebKitWebProces").size() == 1;
    });
  };
  ASSERT_TRUE(end_page());
  ASSERT_TRUE(page_back());
  page("window.second = true;");
  ASSERT_TRUE(end_page());
  ASSERT_TRUE(pump_until([] { return shown_question() != nullptr; }));
  pump_until([] { return false; }, std::chrono::milliseconds(500));
  EXPECT_TRUE(children_named("WebKitWebProces").empty());  // not loaded again by itself

  gtk_dialog_response(GTK_DIALOG(shown_question()), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(page_back());
  EXPECT_EQ(shown_question(), nullptr);
  EXPECT_EQ(page("return window.second === true;"), false);  // a new page
}

TEST_F(RealView, MainThreadTasksWaitForTheRunningCommand) {
  std::vector<std::string> log;
  commands_.add("long", [&](Call& call) {
    log.push_back("long:start");
    std::thread([&] { host_->on_main_thread([&] { log.push_back("task"); }); }).join();
    // A nested loop inside the command: the task must not run here.
    for (int i = 0; i < 200; ++i) g_main_context_iteration(nullptr, FALSE);
    log.push_back("long:end");
    call.resolve(nullptr);
  });
  page("await window.__host.invoke('long', {});");
  ASSERT_TRUE(pump_until([&] { return log.size() == 3; }));
  EXPECT_EQ(log, (std::vector<std::string>{"long:start", "long:end", "task"}));
}

TEST_F(RealView, AClosedWindowWaitsForThePagesAnswer) {
  bool closed = false;
  host_->set_on_closed([&] { closed = true; });
  page(
      "window.__closeGuard = () => new Promise((answer) => { window.__asked = (window.__asked || 0) + 1; "
      "window.__answer = answer; });");
  auto asked = [&](int n) { return page("return window.__asked || 0;") == n; };

  gtk_window_close(host_->window());
  ASSERT_TRUE(pump_until([&] { return asked(1); }));
  gtk_window_close(host_->window());  // a second request while the page asks is the same question
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_TRUE(asked(1));
  page("window.__answer(false);");
  pump_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(closed);
  ASSERT_NE(host_->window(), nullptr);

  // Once the host has taken the refusal in (a busy machine may need more than the pause above),
  // a new request asks again; requests made before that are the question already answered.
  ASSERT_TRUE(pump_until([&] {
    if (asked(2) || !host_->window()) return true;
    gtk_window_close(host_->window());
    return false;
  }));
  ASSERT_TRUE(asked(2));
  // The answer closes the window, which may take the view before this call's own answer comes
  // back: the call may then fail; the close is what is checked.
  static_cast<void>(run_in_page(host_->view(), "window.__answer(true);"));
  ASSERT_TRUE(pump_until([&] { return closed; }));
  EXPECT_EQ(host_->window(), nullptr);
}

TEST_F(RealView, APageWithoutAGuardOrWithAFailingOneClosesAtOnce) {
  for (const char* guard : {"delete window.__closeGuard;", "window.__closeGuard = async () => { throw 'broken'; };",
                            "window.__closeGuard = () => 'yes';"}) {
    SCOPED_TRACE(guard);
    if (!host_->window()) {
      host_ = std::make_unique<Host>(context_, commands_, HostOptions{});
      ASSERT_TRUE(host_->open_main_window());
      ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(host_->view()); }));
    }
    bool closed = false;
    host_->set_on_closed([&] { closed = true; });
    page(guard);
    gtk_window_close(host_->window());
    EXPECT_TRUE(pump_until([&] { return closed; }));
  }
}

using Actions = std::vector<WebKitContextMenuAction>;

Actions actions_of(WebKitContextMenu* menu) {
  Actions out;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
    out.push_back(webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(node->data)));
  return out;
}

TEST_F(RealView, TheViewsContextMenuKeepsOnlyEditingEntries) {
  constexpr auto kSep = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
  struct Case {
    const char* what;
    Actions given;
    Actions kept;
    gboolean suppressed;
  };
  const Case cases[] = {
      {"the page's background",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSep, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {},
       TRUE},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSep, WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
        WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSep, kSep, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, kSep,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, kSep, WEBKIT_CONTEXT_MENU_ACTION_STOP},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE, kSep,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       FALSE},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : c.given)
      webkit_context_menu_append(menu, action == kSep ? webkit_context_menu_item_new_separator()
                                                      : webkit_context_menu_item_new_from_stock_action(action));
    gboolean suppressed = FALSE;
    // As the view emits it for a right click; the handler reads neither the event nor the hit.
    g_signal_emit_by_name(host_->view(), "context-menu", menu, nullptr, nullptr, &suppressed);
    EXPECT_EQ(suppressed, c.suppressed);
    EXPECT_EQ(actions_of(menu), c.kept);
    g_object_unref(menu);
  }
}

TEST_F(RealView, GtkIsAskedForItsDarkVariant) {
  gboolean dark = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
}

TEST_F(RealView, TheWindowCarriesTheProgramsIcon) {
  GdkPixbuf* drawn = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 12, 12);
  gdk_pixbuf_fill(drawn, 0x3366ccff);
  gchar* png = nullptr;
  gsize size = 0;
  ASSERT_TRUE(gdk_pixbuf_save_to_buffer(drawn, &png, &size, "png", nullptr, nullptr));
  g_object_unref(drawn);
  std::vector<unsigned char> bytes(png, png + size);
  g_free(png);

  host_.reset();
  AppContext with_icon = context_;
  with_icon.icon_png = bytes;
  host_ = std::make_unique<Host>(with_icon, commands_, HostOptions{});
  ASSERT_TRUE(host_->open_main_window());
  GdkPixbuf* icon = gtk_window_get_icon(host_->window());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 12);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 12);
  host_.reset();
}

TEST_F(RealView, APageToPaintDirectlyIsNeverComposited) {
  const auto policy = [&] {
    return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(host_->view()));
  };
  EXPECT_EQ(policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);  // WebKit's own default stays
  host_.reset();
  HostOptions direct;
  direct.paint_directly = true;
  host_ = std::make_unique<Host>(context_, commands_, direct);
  ASSERT_TRUE(host_->open_main_window());
  EXPECT_EQ(policy(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  EXPECT_EQ(page("return 1 + 1;"), Json(2));  // and the page runs
}

}  // namespace
}  // namespace varnolt
