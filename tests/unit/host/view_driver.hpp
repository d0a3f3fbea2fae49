// Drives a real web view from a test or benchmark: turns the main loop until a condition holds
// (with a deadline) and runs an async script function in the page, returning its JSON result.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "sys/json.hpp"

namespace varnolt::testing {

inline bool pump_until(const std::function<bool()>& done,
                       std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(200);
  }
  return true;
}

// Runs `body` as the body of an async function in the page and returns what it resolves to
// (as JSON), or the text of its failure.
inline Result<Json> run_in_page(WebKitWebView* view, const std::string& body) {
  struct Outcome {
    bool done = false;
    std::optional<std::string> json;
    std::string error;
  } outcome;
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          if (jsc_value_is_undefined(value)) {
            out->json = "null";
          } else {
            char* text = jsc_value_to_json(value, 0);
            out->json = text ? text : "null";
            g_free(text);
          }
          g_object_unref(value);
        } else {
          out->error = error ? error->message : "script failed";
        }
        if (error) g_error_free(error);
        out->done = true;
      },
      &outcome);
  if (!pump_until([&] { return outcome.done; })) return fail("the page did not answer in time");
  if (!outcome.json) return fail(outcome.error);
  return parse_json(*outcome.json);
}

}  // namespace varnolt::testing
