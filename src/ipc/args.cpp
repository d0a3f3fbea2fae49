/*
 * Builds the texts of argument failures and finds members in a call's arguments. lookup() adds to
 * find() the recording of a failure in error_; find() alone records nothing, which lets an
 * optional parameter be absent without rejecting the call.
 */
#include "ipc/args.hpp"

namespace varnolt {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(detail);
}

std::string missing_key_detail(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string bytes_payload_detail(std::string_view command, std::string_view key) {
  return "command " + std::string(command) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string missing_state_text(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) +
         "`: the application state has not been registered";
}

const Json* Args::find(const char* key) const {
  const Json& args = call_.args();
  // Arguments of another shape, null included, count as having no members.
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

const Json* Args::lookup(const char* key) {
  // Tested first, because a bytes call carries null arguments and would otherwise be reported as
  // missing its key.
  if (call_.bytes_payload()) {
    error_ = invalid_args_text(key, call_.command(), bytes_payload_detail(call_.command(), key));
    return nullptr;
  }
  const Json* member = find(key);
  if (!member) error_ = invalid_args_text(key, call_.command(), missing_key_detail(call_.command(), key));
  return member;
}

}  // namespace varnolt
