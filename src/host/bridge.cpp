/*
 * Turns a page message into a reply envelope. Parsing, the origin check and the facility
 * permission are settled on arrival, and a refusal there is answered without queuing. What passes
 * is posted to the work queue, where it runs as a built-in facility or a dispatcher command. All
 * paths end in the same answer function, which wraps JSON text that is already encoded.
 */
#include "host/bridge.hpp"

#include <memory>

#include "app/permissions.hpp"
#include "ipc/args.hpp"
#include "ipc/json_reader.hpp"
#include "port/app_handle.hpp"

namespace varnolt {
namespace {

constexpr std::string_view kFacilityPrefix = "plugin:";

// The text is encoded as a JSON string because the envelope splices it in unescaped.
Reply rejection(const std::string& text) { return {false, to_compact_json(Json(text))}; }

// A call's name and arguments, or why the message is no call.
struct ParsedCall {
  std::string name;
  Json args;
};

Result<ParsedCall> parse_call(const std::optional<std::string>& text) {
  if (!text) return fail("invalid IPC call: the message is not text");
  auto json = parse_json(*text);
  if (!json) {
    if (json.error() == kJsonTooDeep) return fail(std::string("invalid IPC call: ") + kJsonTooDeep);
    return fail("invalid IPC call: the message is not JSON");
  }
  if (!json->is_object()) return fail("invalid IPC call: the message is not an object");
  auto cmd = json->find("cmd");
  if (cmd == json->end() || !cmd->is_string()) return fail("invalid IPC call: no command name");
  ParsedCall call{cmd->get<std::string>(), Json::object()};
  // Without "args" the call gets an empty object. A value that is present is kept whatever its
  // type, so the readers below test for an object themselves.
  if (auto args = json->find("args"); args != json->end()) call.args = *args;
  return call;
}

// "invalid args `{key}` for command `{command}`: {detail}" for a facility's own arguments.
Result<std::string> text_arg(const Json& args, const char* command, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end())
    return fail(invalid_args_text(key, command, "command " + std::string(command) + " missing required key " + key));
  if (!it->is_string()) return fail(invalid_args_text(key, command, invalid_type(*it, "a string")));
  return it->get<std::string>();
}

Result<std::uint64_t> id_arg(const Json& args, const char* command, const char* key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end())
    return fail(invalid_args_text(key, command, "command " + std::string(command) + " missing required key " + key));
  // Tested first because is_number_integer also holds for unsigned numbers. So 7 is accepted, -1
  // is an invalid value, and 1.5 or "7" is an invalid type.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer()) return fail(invalid_args_text(key, command, invalid_value(*it, "u32")));
  return fail(invalid_args_text(key, command, invalid_type(*it, "u32")));
}

}  // namespace

std::string Bridge::ok_envelope(const std::string& value_json) { return "{\"ok\":true,\"value\":" + value_json + "}"; }

std::string Bridge::error_envelope(const std::string& error_json) {
  return "{\"ok\":false,\"error\":" + error_json + "}";
}

void Bridge::receive(IncomingMessage message) {
  // One answer per message, whatever path it takes; a second answer is dropped.
  auto answered = std::make_shared<bool>(false);
  // Shared, like the flag, because answer is copied into the queued work and into callbacks: all
  // the copies must see one flag and one reply.
  auto reply = std::make_shared<std::function<void(std::string)>>(std::move(message.reply));
  auto answer = [answered, reply](const Reply& r) {
    if (*answered) return;
    *answered = true;
    if (*reply) (*reply)(r.ok ? ok_envelope(r.json) : error_envelope(r.json));
  };

  auto parsed = parse_call(message.text);
  // Checked before the parse result, so a foreign page gets the same refusal for a malformed
  // message, with an empty name, and learns nothing of its shape.
  if (!message.origin_local) {
    // A page not of our own origin gets nothing, our own commands included.
    answer(rejection(not_allowed_text(parsed ? parsed->name : std::string())));
    return;
  }
  if (!parsed) {
    answer(rejection(parsed.error()));
    return;
  }
  std::string name = std::move(parsed->name);
  // Only names with the facility prefix are looked up in the permissions; other names go on to the
  // dispatcher.
  if (name.starts_with(kFacilityPrefix) && !facility_call_allowed(name, message.window_label, message.origin_local)) {
    answer(rejection(not_allowed_text(name)));
    return;
  }
  // Captures this, so the bridge must outlive the queued work. The name and arguments are moved in
  // because the message is gone by the time a posted call runs.
  work_.run_or_post([this, name = std::move(name), args = std::move(parsed->args), answer]() mutable {
    if (name.starts_with(kFacilityPrefix)) {
      run_facility(name, args, answer);
      return;
    }
    Call call(name, std::move(args), app_, answer);
    // The name was not moved into the call because this refusal still needs it.
    if (!commands_.invoke(call)) answer(rejection(not_found_text(name)));
  });
}

void Bridge::run_facility(const std::string& name, const Json& args, const std::function<void(Reply)>& answer) {
  if (name == "plugin:event|listen") {
    auto event = text_arg(args, "listen", "event");
    if (!event) return answer(rejection(event.error()));
    auto handler = id_arg(args, "listen", "handler");
    if (!handler) return answer(rejection(handler.error()));
    // The id is sent as a bare number: 7 gives {"ok":true,"value":7}.
    answer({true, std::to_string(listeners_.listen(*event, *handler))});
    return;
  }
  if (name == "plugin:event|unlisten") {
    auto event = text_arg(args, "unlisten", "event");
    if (!event) return answer(rejection(event.error()));
    auto event_id = id_arg(args, "unlisten", "eventId");
    if (!event_id) return answer(rejection(event_id.error()));
    listeners_.unlisten(*event, *event_id);
    answer({true, "null"});
    return;
  }
  if (name == "plugin:dialog|open") {
    // Points into args, so it is used only during this call and is not captured by the picker's
    // callback.
    const Json* options = args.is_object() && args.contains("options") ? &args["options"] : nullptr;
    if (options && !options->is_null() && !options->is_object())
      return answer(
          rejection(invalid_args_text("options", "open", invalid_type(*options, "struct OpenDialogOptions"))));
    bool directory = false;
    if (options && options->is_object()) {
      auto d = options->find("directory");
      // A missing or non-boolean "directory" counts as false and leads to the refusal below.
      directory = d != options->end() && d->is_boolean() && d->get<bool>();
    }
    if (!directory) return answer(rejection("the dialog facility only picks folders"));
    std::string title;
    // options cannot be null here, since directory becomes true only when it is an object. A title
    // that is not text is ignored and stays empty.
    if (options->contains("title") && (*options)["title"].is_string()) title = (*options)["title"].get<std::string>();
    // The callback holds its own copy of answer, so it may run after this method returns. No
    // folder is a success with the value null, not an error.
    picker_->pick_folder(title, [answer](std::optional<std::string> folder) {
      answer({true, folder ? to_compact_json(Json(*folder)) : std::string("null")});
    });
    return;
  }
  // Reached by a facility that the permissions allow but no branch above handles; it is answered
  // so that the page does not wait for ever.
  answer(rejection("the " + name + " facility command is not available in this program"));
}

}  // namespace varnolt
