#include "host/host.hpp"

#include <libsoup/soup.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/context_menu.hpp"
#include "host/gtk_folder_picker.hpp"
#include "host/page_environment.hpp"
#include "host/page_painting.hpp"
#include "host/page_script.hpp"
#include "host/payload_texts.hpp"

namespace varnolt {
namespace {

constexpr const char* kScheme = "app";
constexpr const char* kMessageHandler = "ipc";
constexpr const char* kIdentifierFolder = "com.tavrendel.ide";

// Asks the page whether the window may close (it asks the user about unsaved edits). Anything
// but an answer of false closes: a page without its guard, or one that fails, never keeps the
// window open.
constexpr const char* kCloseQuestion = R"JS(
const guard = window.__closeGuard;
if (typeof guard !== 'function') return true;
return (await guard()) !== false;
)JS";

// Hands a batch's deliveries to the page; `records` and `payloads` are its arguments.
constexpr const char* kDeliveryCall = "window.__host.__deliverTexts(records, payloads);";

struct ScriptRun {
  Host* host;
  EventQueue* events;
  std::uint64_t batch;
  bool called;  // run by kDeliveryCall, else as a script
};

// A string argument made of text known to be UTF-8 without NUL: the variant takes it over,
// never copied.
GVariant* adopt_text(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_variant_new_from_data(
      G_VARIANT_TYPE_STRING, owned->c_str(), owned->size() + 1, TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
}

// A variant the host owns. The view reads a call's arguments and keeps no reference of its
// own: a floating one handed to it is never dropped, and neither is the one block the view
// flattens the whole batch into, on the UI thread (a copy of all the output).
struct VariantUnref {
  void operator()(GVariant* v) const { g_variant_unref(v); }
};
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;

// A string argument must be UTF-8 text; null when it is not.
GVariant* text_variant(std::string text) {
  if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return nullptr;
  return adopt_text(std::move(text));
}

// A payload that is not a terminal's output, by the text of its JSON when it is a string; null
// otherwise.
GVariant* json_payload_variant(const std::string& json) {
  auto text = payload_text(json);
  return text ? text_variant(std::move(*text)) : nullptr;
}

// Whether a terminal's output can go as texts. Its text comes from the reader's decoder, UTF-8
// by construction: only a NUL keeps it out. The session id is checked as any text.
bool output_fits(const QueuedEvent& event) {
  return event.text.find('\0') == std::string::npos &&
         g_utf8_validate_len(event.stream.data(), static_cast<gssize>(event.stream.size()), nullptr) != FALSE;
}

// A terminal's output as {"id": its session, "data": its text}, the text taken over: "0" the
// first key, "1" its value, and so on, by which the page rebuilds the object.
GVariant* output_variant(QueuedEvent& event) {
  GVariantBuilder out;
  g_variant_builder_init(&out, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&out, "{sv}", "0", adopt_text("id"));
  g_variant_builder_add(&out, "{sv}", "1", adopt_text(event.stream));
  g_variant_builder_add(&out, "{sv}", "2", adopt_text("data"));
  g_variant_builder_add(&out, "{sv}", "3", adopt_text(std::move(event.text)));
  return g_variant_builder_end(&out);
}

// A delivery as the arguments of kDeliveryCall: the page takes each payload's texts as strings,
// without compiling them as script source or parsing them as JSON (a terminal flood's payloads
// are hundreds of KiB each). Null when a payload is not a string or an object of strings; every
// payload is checked before any output's text is taken over, so that the script can still carry
// the whole batch then.
OwnedVariant delivery_arguments(const ListenerTable::Delivery& delivery) {
  const std::size_t n = delivery.payloads.size();
  std::vector<GVariant*> variants(n, nullptr);
  bool fits = true;
  for (std::size_t i = 0; i < n && fits; ++i) {
    QueuedEvent& event = *delivery.payloads[i];
    if (event.carries_output()) {
      fits = output_fits(event);
      continue;
    }
    variants[i] = json_payload_variant(event.payload_json);
    fits = variants[i] != nullptr;
    if (fits) g_variant_ref_sink(variants[i]);
  }
  GVariant* records = fits ? text_variant(delivery.records_json) : nullptr;
  if (!records) {
    for (GVariant* v : variants)
      if (v) g_variant_unref(v);
    return nullptr;
  }
  GVariantBuilder payloads;
  g_variant_builder_init(&payloads, G_VARIANT_TYPE_VARDICT);
  for (std::size_t i = 0; i < n; ++i) {
    GVariant* payload = variants[i] ? variants[i] : output_variant(*delivery.payloads[i]);
    g_variant_builder_add(&payloads, "{sv}", std::to_string(i).c_str(), payload);
    if (variants[i]) g_variant_unref(variants[i]);
  }
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "records", records);
  g_variant_builder_add(&arguments, "{sv}", "payloads", g_variant_builder_end(&payloads));
  return OwnedVariant(g_variant_ref_sink(g_variant_builder_end(&arguments)));
}

GdkPixbuf* icon_from_png(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) && gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return icon;
}

std::string user_folder(const char* base) {
  gchar* path = g_build_filename(base, kIdentifierFolder, "webkit", nullptr);
  std::string out(path);
  g_free(path);
  return out;
}

}  // namespace

HostOptions host_options_from(int argc, char** argv) {
  HostOptions options;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
  if (options.automation)
    if (const char* pick = std::getenv("VARNOLT_TEST_PICK_FOLDER")) options.test_pick_folder = pick;
  // WebDriver's screenshot of a page painted without compositing never completes: a session under
  // automation keeps WebKit's mode (WEBKIT_DISABLE_COMPOSITING_MODE still chooses it there).
  if (!options.automation)
    options.paint_directly =
        paint_without_compositing(kRenderNodeFolder, [](const char* name) { return std::getenv(name); });
  return options;
}

Host::Host(const AppContext& context, const Dispatcher& commands, HostOptions options)
    : context_(context),
      commands_(commands),
      options_(std::move(options)),
      clipboard_(std::make_unique<NoClipboard>()),
      notifier_(std::string(context.identity.product_name)),
      events_(
          options_.event_bound_bytes,
          [this] { g_idle_add_full(G_PRIORITY_DEFAULT, &Host::on_events_idle, this, nullptr); },
          std::this_thread::get_id(), options_.event_bulk_scripts,
          [this] {
            g_timeout_add_full(G_PRIORITY_DEFAULT, options_.event_held_ms, &Host::on_held_due, this, nullptr);
          }),
      work_([this] { g_idle_add_full(G_PRIORITY_DEFAULT, &Host::on_work_idle, this, nullptr); }) {}

Host::~Host() {
  g_cancellable_cancel(close_cancel_);
  g_object_unref(close_cancel_);
  if (reload_question_) {
    g_signal_handlers_disconnect_by_data(reload_question_, this);
    gtk_widget_destroy(reload_question_);
  }
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (content_) g_object_unref(content_);
  if (web_context_) g_object_unref(web_context_);
}

Status Host::open_main_window() {
  const auto& win = context_.main_window;
  if (!context_.frontend) return fail("no embedded front end");
  if (auto page = lookup_asset(*context_.frontend, win.page); !page) return fail(page.error());
  if (!options_.automation) g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  // The web process is launched below, as the page starts loading.
  choose_page_environment();

  // Website data and cache outside the configuration folder, so that a first start creates
  // nothing there.
  const std::string data_dir = user_folder(g_get_user_data_dir());
  const std::string cache_dir = user_folder(g_get_user_cache_dir());
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                   "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!web_context_) return fail("the web view cannot be created");

  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(web_context_, kScheme, &Host::on_scheme_request, this, nullptr);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&Host::on_automation_started), this);
  }

  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kPageBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);
  g_signal_connect(content_, "script-message-with-reply-received::ipc", G_CALLBACK(&Host::on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  // Without a GPU, compositing runs on a software rasteriser and costs more per frame than a direct paint.
  if (options_.paint_directly)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_, "user-content-manager", content_,
                                   "settings", settings, "is-controlled-by-automation", options_.automation, nullptr));
  g_object_unref(settings);
  if (!view_) return fail("the web view cannot be created");
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Host::on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&Host::on_permission), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&Host::on_load_changed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&Host::on_context_menu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Host::on_web_process_terminated), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!window_) return fail("the window cannot be created");
  gtk_window_set_title(window_, std::string(win.title).c_str());
  gtk_window_set_default_size(window_, win.width, win.height);
  GdkGeometry hints{};
  hints.min_width = win.min_width;
  hints.min_height = win.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // WebDriver's close ends the window like the user's.
  if (options_.automation) g_signal_connect_swapped(view_, "close", G_CALLBACK(gtk_widget_destroy), window_);
  g_signal_connect(window_, "delete-event", G_CALLBACK(&Host::on_delete_event), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&Host::on_window_destroy), this);

  if (options_.test_pick_folder)
    picker_ = std::make_unique<FixedFolderPicker>(*options_.test_pick_folder);
  else
    picker_ = std::make_unique<GtkFolderPicker>(window_);
  bridge_ = std::make_unique<Bridge>(commands_, *this, listeners_, work_, *picker_);

  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  webkit_web_view_load_uri(view_, std::string(main_page_url()).c_str());

  // What only the window's look needs comes once the page's web process is starting, which it
  // does meanwhile; the loop has not turned yet, so nothing is drawn before the look is set. The
  // folder dialog and the menus match the page's dark look.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  if (GdkPixbuf* icon = icon_from_png(context_.icon_png)) {
    gtk_window_set_default_icon(icon);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  return {};
}

void Host::emit(std::string_view event, const Json& payload) {
  events_.push({std::string(event), to_compact_json(payload), {}});
}

void Host::emit_bounded(std::string_view event, const Json& payload) {
  events_.push_bounded({std::string(event), to_compact_json(payload), {}});
}

void Host::emit_output(std::string_view stream, std::vector<std::string> texts, OutputLane lane) {
  std::vector<QueuedEvent> events;
  events.reserve(texts.size());
  for (auto& text : texts) events.push_back({"pty:data", {}, {}, std::move(text)});
  events_.push_stream(std::string(stream), std::move(events), lane);
}

void Host::on_main_thread(std::function<void()> task) { work_.post(std::move(task)); }

void Host::notify(const std::string& title, const std::string& body) { notifier_.show(title, body); }

gboolean Host::on_work_idle(gpointer self) {
  static_cast<Host*>(self)->work_.drain();
  return G_SOURCE_REMOVE;
}

gboolean Host::on_held_due(gpointer self) {
  static_cast<Host*>(self)->events_.release_held();
  return G_SOURCE_REMOVE;
}

gboolean Host::on_events_idle(gpointer self) {
  auto* host = static_cast<Host*>(self);
  // A few batches per turn of the loop, so that a flood of events never starves the page's
  // calls and input.
  for (int turn = 0; turn < 4; ++turn) {
    auto batch = host->events_.take(host->options_.event_batch_bytes, host->options_.event_batch_events);
    if (!batch) return G_SOURCE_REMOVE;
    auto delivery = host->view_ ? host->listeners_.delivery(batch->events) : ListenerTable::Delivery{};
    if (delivery.records_json.empty()) {
      host->events_.release(batch->id);
      continue;
    }
    // Both ways go to the web process on the view's one channel, in the order taken.
    if (auto arguments = delivery_arguments(delivery)) {
      webkit_web_view_call_async_javascript_function(host->view_, kDeliveryCall, -1, arguments.get(), nullptr, nullptr,
                                                     nullptr, &Host::on_script_done,
                                                     new ScriptRun{host, &host->events_, batch->id, true});
      continue;
    }
    std::string script = host->listeners_.delivery_script(batch->events);
    webkit_web_view_evaluate_javascript(host->view_, script.data(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, &Host::on_script_done,
                                        new ScriptRun{host, &host->events_, batch->id, false});
  }
  return G_SOURCE_CONTINUE;
}

void Host::on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<ScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* value = run->called
                        ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)
                        : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  run->events->release(run->batch);
  delete run;
}

gboolean Host::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self) {
  auto* host = static_cast<Host*>(self);
  IncomingMessage message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message.text = text ? std::string(text) : std::string();
    g_free(text);
  }
  const char* uri = host->view_ ? webkit_web_view_get_uri(host->view_) : nullptr;
  message.origin_local = uri != nullptr && is_own_page_uri(uri);
  message.window_label = std::string(host->context_.main_window.label);
  JSCContext* js = jsc_value_get_context(value);
  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  // The reply may come later (the folder picker): keep the reply and its script context.
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    ~Held() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
  };
  std::shared_ptr<Held> held(new Held{reply, js});
  message.reply = [held](const std::string& envelope) {
    JSCValue* answer = jsc_value_new_string(held->js, envelope.c_str());
    webkit_script_message_reply_return_value(held->reply, answer);
    g_object_unref(answer);
  };
  host->bridge_->receive(std::move(message));
  return TRUE;
}

gboolean Host::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && is_own_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean Host::on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    webkit_permission_request_deny(request);
    return TRUE;
  }
  return FALSE;
}

void Host::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new page: the earlier page's callback ids mean nothing any more.
  auto* host = static_cast<Host*>(self);
  host->listeners_.clear();
  host->events_.release_all();
}

void Host::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<Host*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto file = lookup_asset(*host->context_.frontend, path ? path : "");
  Result<std::string> bytes = file ? decompress_asset(**file) : Result<std::string>(std::unexpected(file.error()));
  if (!bytes) {
    GError* error = g_error_new_literal(g_quark_from_static_string("varnolt-asset"), 404, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const std::string type(content_type_for((*file)->key));
  auto* held = new std::string(std::move(*bytes));
  GBytes* body = g_bytes_new_with_free_func(
      held->data(), held->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  const auto length = static_cast<gint64>(held->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  g_bytes_unref(body);
  // A response object rather than finish(): status and content type both count, and setting
  // headers replaces the map, so the content type goes into it too.
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  if (auto policy = content_security_policy_for((*file)->key); !policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", std::string(policy).c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void Host::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* host = static_cast<Host*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(host->context_.identity.product_name).c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Host::on_automation_create_view), self);
}

WebKitWebView* Host::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  return static_cast<Host*>(self)->view_;
}

gboolean Host::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return keep_editing_entries(menu) ? FALSE : TRUE;  // TRUE: nothing left, no menu at all
}

// The page's web process ended: the window would stay blank and frozen, and the user would not
// know why. The agents' sessions live in this process and run on meanwhile; the page loaded
// again boots as any load of it does.
void Host::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  auto* host = static_cast<Host*>(self);
  if (!host->view_) return;
  host->close_asked_ = false;  // a question the ended page was asking gets no answer
  if (host->recovery_.ended(PageRecovery::Clock::now()) == PageRecovery::Step::reload)
    host->load_recovered_page();
  else
    host->ask_to_reload();
}

void Host::load_recovered_page() {
  const std::string uri = std::string(main_page_url()) + "#" + kRecoveredPageFragment;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void Host::ask_to_reload() {
  if (reload_question_ || !window_) return;
  reload_question_ =
      gtk_message_dialog_new(window_, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                             "La page de l'IDE s'est de nouveau arrêtée juste après avoir été rechargée.");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(reload_question_), "%s",
      "Elle n'est plus rechargée d'elle-même : si le disque est plein, libérez de la place, puis rechargez-la. "
      "Les agents continuent de tourner en attendant.");
  gtk_dialog_add_button(GTK_DIALOG(reload_question_), "Recharger", GTK_RESPONSE_ACCEPT);
  g_signal_connect(reload_question_, "response", G_CALLBACK(&Host::on_reload_answer), this);
  gtk_widget_show(reload_question_);
}

// Whichever way the question is closed, the page is loaded again: the window has nothing else to
// show, and closing the window stays possible.
void Host::on_reload_answer(GtkDialog* dialog, gint, gpointer self) {
  auto* host = static_cast<Host*>(self);
  host->reload_question_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (!host->view_) return;
  host->recovery_.reloading(PageRecovery::Clock::now());
  host->load_recovered_page();
}

// The user (or the window manager) asks to close: the page answers first. A second request while
// the page asks changes nothing; a page that no longer responds does not hold the window.
gboolean Host::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  if (!host->view_ || !webkit_web_view_get_is_web_process_responsive(host->view_)) return FALSE;
  if (host->close_asked_) return TRUE;
  host->close_asked_ = true;
  webkit_web_view_call_async_javascript_function(host->view_, kCloseQuestion, -1, nullptr, nullptr, nullptr,
                                                 host->close_cancel_, &Host::on_close_answer, host);
  return TRUE;
}

void Host::on_close_answer(GObject* view, GAsyncResult* result, gpointer self) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {  // the host is gone
    g_error_free(error);
    if (value) g_object_unref(value);
    return;
  }
  auto* host = static_cast<Host*>(self);
  const bool keep_open =
      value != nullptr && jsc_value_is_boolean(value) != FALSE && jsc_value_to_boolean(value) == FALSE;
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
  host->close_asked_ = false;
  if (!keep_open && host->window_) gtk_widget_destroy(GTK_WIDGET(host->window_));
}

void Host::on_window_destroy(GtkWidget*, gpointer self) {
  auto* host = static_cast<Host*>(self);
  host->window_ = nullptr;
  host->view_ = nullptr;
  host->reload_question_ = nullptr;  // destroyed with its parent
  if (host->on_closed_) host->on_closed_();
}

}  // namespace varnolt
