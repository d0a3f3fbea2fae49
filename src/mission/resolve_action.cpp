/*
 * Turns the JSON of the user's answer into a ResolveAction, stopping at the first field that does
 * not fit and returning its error. The action's reader picks the kind from the tag and hands opts
 * to the RememberOpts reader for the two remember kinds only.
 */
#include "mission/resolve_action.hpp"

#include "ipc/struct_reader.hpp"

namespace varnolt {

Result<RememberOpts> JsonReader<RememberOpts>::read(const Json& value) {
  // The numbers passed to get and optional below are positions in this list, so reordering the
  // names means renumbering the reads.
  auto f = read_struct(value, "RememberOpts", {"global", "generalize", "regex", "provider_scoped"});
  if (!f) return fail(f.error());
  RememberOpts o;
  auto global = f->get<bool>(0, false);
  if (!global) return fail(global.error());
  auto generalize = f->optional<std::string>(1);
  if (!generalize) return fail(generalize.error());
  auto regex = f->optional<std::string>(2);
  if (!regex) return fail(regex.error());
  auto scoped = f->get<bool>(3, true);
  if (!scoped) return fail(scoped.error());
  return RememberOpts{*global, std::move(*generalize), std::move(*regex), *scoped};
}

Result<ResolveAction> JsonReader<ResolveAction>::read(const Json& value) {
  // Tested before read_struct so that a bare string or number is refused with an error naming the
  // tagged enum.
  if (!value.is_object() && !value.is_array()) return fail(invalid_type(value, "internally tagged enum ResolveAction"));
  auto f = read_struct(value, "ResolveAction", {"kind", "opts"});
  if (!f) return fail(f.error());
  const Json* kind = f->at(0);
  if (!kind) return fail(missing_field("kind"));
  if (!kind->is_string()) return fail(invalid_type(*kind, "variant identifier"));
  const auto& tag = kind->get_ref<const std::string&>();
  ResolveAction action;
  // For approve and reject, opts is not looked at, so even a malformed one raises no error.
  if (tag == "approve") {
    action.kind = ResolveAction::Kind::approve;
  } else if (tag == "reject") {
    action.kind = ResolveAction::Kind::reject;
  } else if (tag == "approve_remember" || tag == "reject_remember") {
    action.kind =
        tag == "approve_remember" ? ResolveAction::Kind::approve_remember : ResolveAction::Kind::reject_remember;
    // Missing or null opts keep the defaults of empty_remember_opts(), with provider_scoped false,
    // whereas opts that are sent go through the reader above, whose fallback for that field is
    // true.
    if (const Json* opts = f->at(1); opts && !opts->is_null()) {
      auto o = JsonReader<RememberOpts>::read(*opts);
      if (!o) return fail(o.error());
      action.opts = std::move(*o);
    }
  } else {
    return fail(unknown_variant(tag, {"approve", "reject", "approve_remember", "reject_remember"}));
  }
  return action;
}

}  // namespace varnolt
