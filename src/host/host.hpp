// The desktop host: the GTK window "main" with its WebKit view, the `app` scheme serving the
// embedded front end, the page bridge (calls, events), navigation and permission policy, the
// dialog and notification facilities and, only when asked for, WebDriver automation. It is the
// AppHandle that subsystem code sees.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_context.hpp"
#include "host/bridge.hpp"
#include "host/event_queue.hpp"
#include "host/listeners.hpp"
#include "host/notifier.hpp"
#include "host/page_recovery.hpp"
#include "host/ui_queue.hpp"
#include "port/app_handle.hpp"

namespace varnolt {

struct HostOptions {
  bool automation = false;                      // started by WebDriver with --automation
  std::optional<std::string> test_pick_folder;  // answers the folder picker (automation only)
  std::size_t event_bound_bytes = std::size_t{8} * 1024 * 1024;
  std::size_t event_batch_bytes = std::size_t{512} * 1024;  // most event bytes handed to one page script
  // Most events handed to one page script: the page handles each on its own, so that thousands
  // of small ones (every agent's end at once) would hold its thread for as long as they take.
  std::size_t event_batch_events = 256;
  // Most scripts of bulk events handed to the page and not yet run: enough to keep it busy, few
  // enough that a key's echo, sent ahead of those still queued here, waits for little.
  std::size_t event_bulk_scripts = 2;
  // How long output that no page terminal shows is held before it goes to the page, all streams'
  // together: the page parses a hidden terminal's output in ticks of its own anyway.
  unsigned event_held_ms = 100;
  bool paint_directly = false;  // the page painted without compositing (see page_painting.hpp)
};

// The command-line flags and environment the host reads. Without --automation the test seam
// stays off; with it, the page keeps WebKit's painting mode.
HostOptions host_options_from(int argc, char** argv);

class Host final : public AppHandle {
 public:
  Host(const AppContext& context, const Dispatcher& commands, HostOptions options);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Creates the window "main" and starts loading its page. The window is shown before this
  // returns; no call is served before the main loop runs.
  Status open_main_window();

  // Runs when the window "main" has been closed.
  void set_on_closed(std::function<void()> on_closed) { on_closed_ = std::move(on_closed); }

  // The clipboard bodies use; a NoClipboard until one is installed.
  void set_clipboard(std::unique_ptr<Clipboard> clipboard) { clipboard_ = std::move(clipboard); }

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  // AppHandle
  void emit(std::string_view event, const Json& payload) override;
  void emit_bounded(std::string_view event, const Json& payload) override;
  void emit_output(std::string_view stream, std::vector<std::string> texts, OutputLane lane) override;
  void on_main_thread(std::function<void()> task) override;
  void notify(const std::string& title, const std::string& body) override;
  Clipboard& clipboard() override { return *clipboard_; }

 private:
  static gboolean on_events_idle(gpointer self);
  static gboolean on_held_due(gpointer self);
  static gboolean on_work_idle(gpointer self);
  static void on_script_done(GObject* view, GAsyncResult* result, gpointer data);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_window_destroy(GtkWidget*, gpointer self);
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
  static void on_close_answer(GObject* view, GAsyncResult* result, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                  gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_reload_answer(GtkDialog* dialog, gint response, gpointer self);
  void load_recovered_page();
  void ask_to_reload();

  const AppContext& context_;
  const Dispatcher& commands_;
  HostOptions options_;
  std::unique_ptr<Clipboard> clipboard_;
  Notifier notifier_;
  EventQueue events_;
  UiWorkQueue work_;
  ListenerTable listeners_;
  std::unique_ptr<FolderPicker> picker_;
  std::unique_ptr<Bridge> bridge_;
  std::function<void()> on_closed_;
  bool close_asked_ = false;                          // the page is asking whether the window may close
  GCancellable* close_cancel_ = g_cancellable_new();  // ends a question still open when the host goes
  PageRecovery recovery_;
  GtkWidget* reload_question_ = nullptr;  // the question shown after the page ended again at once

  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace varnolt
