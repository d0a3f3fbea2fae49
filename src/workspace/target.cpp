/*
 * Converts a Target to and from a JSON object whose "kind" member tells the variant, with "distro"
 * written and required only for "wsl".
 */
#include "workspace/target.hpp"

namespace varnolt {

void to_json(Json& out, const Target& target) {
  out = Json::object();
  if (target.is_wsl()) {
    out["kind"] = "wsl";
    out["distro"] = target.distro;
  } else {
    out["kind"] = "local";
  }
}

Result<Target> JsonReader<Target>::read(const Json& value) {
  if (!value.is_object()) return fail(invalid_type(value, "internally tagged enum Target"));
  // The reader keeps repeated member names; a record names each of its members once.
  std::size_t kinds = 0, distros = 0;
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    // The count rises only when the name matches, so the second occurrence is the one that fails,
    // whatever the kind.
    if (key == "kind" && ++kinds > 1) return fail(duplicate_field("kind"));
    if (key == "distro" && ++distros > 1) return fail(duplicate_field("distro"));
  }
  auto kind = value.find("kind");
  if (kind == value.end()) return fail(missing_field("kind"));
  if (!kind->is_string()) return fail(invalid_type(*kind, "variant identifier"));
  const auto& tag = kind->get_ref<const std::string&>();
  // A single "distro" beside "local" is ignored, even when it is not a string, as are members of
  // other names.
  if (tag == "local") return Target::local();
  if (tag != "wsl") return fail(unknown_variant(tag, {"local", "wsl"}));
  auto distro = value.find("distro");
  if (distro == value.end()) return fail(missing_field("distro"));
  auto name = JsonReader<std::string>::read(*distro);
  if (!name) return fail(name.error());
  return Target::wsl(std::move(*name));
}

}  // namespace varnolt
