// One named call of the page as the dispatcher and the wrappers see it: the name, the decoded
// arguments (or the fact that a raw-bytes body came instead), the caller's application handle,
// and the reply, answered exactly once.
#pragma once

#include <functional>
#include <string>

#include "sys/json.hpp"

namespace varnolt {

class AppHandle;

// The answer of a call: ok with the value's JSON text, or a rejection with a JSON value's text
// (every rejection the program produces is a JSON string).
struct Reply {
  bool ok = false;
  std::string json;
};

class Call {
 public:
  using Responder = std::function<void(Reply)>;

  Call(std::string command, Json args, AppHandle& app, Responder respond)
      : command_(std::move(command)), args_(std::move(args)), app_(app), respond_(std::move(respond)) {}

  // A call whose body was raw bytes: every argument lookup fails with the bytes-payload detail.
  static Call with_bytes_payload(std::string command, AppHandle& app, Responder respond) {
    Call call(std::move(command), Json(), app, std::move(respond));
    call.bytes_payload_ = true;
    return call;
  }

  const std::string& command() const { return command_; }
  const Json& args() const { return args_; }
  bool bytes_payload() const { return bytes_payload_; }
  AppHandle& app() const { return app_; }
  bool answered() const { return answered_; }

  void resolve(const Json& value);
  void resolve_text(std::string json_text);
  // Rejects with the JSON string of text.
  void reject(const std::string& text);

 private:
  void answer(Reply reply);

  std::string command_;
  Json args_;
  bool bytes_payload_ = false;
  AppHandle& app_;
  Responder respond_;
  bool answered_ = false;
};

}  // namespace varnolt
