// Runs one call through a dispatcher and captures what it answered.
#pragma once

#include "ipc/call.hpp"
#include "ipc/dispatcher.hpp"

namespace varnolt::testing {

// Runs one call through a dispatcher and returns its reply (ok flag and JSON text).
struct CallOutcome {
  bool handled = false;
  bool answered = false;
  Reply reply;
  Json value() const { return parse_json(reply.json).value_or(Json()); }
};

inline CallOutcome run_call(const Dispatcher& table, AppHandle& app, const std::string& command, const Json& args) {
  CallOutcome out;
  Call call(command, args, app, [&out](Reply r) {
    out.answered = true;
    out.reply = std::move(r);
  });
  out.handled = table.invoke(call);
  return out;
}

inline CallOutcome run_call_text(const Dispatcher& table, AppHandle& app, const std::string& command,
                                 const std::string& args_text) {
  return run_call(table, app, command, parse_json(args_text).value());
}

// The rejection text of a call (the decoded JSON string), or "" when it succeeded.
inline std::string rejection(const CallOutcome& out) {
  if (out.reply.ok) return "";
  return out.value().get<std::string>();
}

}  // namespace varnolt::testing
