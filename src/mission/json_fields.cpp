/*
 * Matches a JSON tag, bare or as an object's only key, against the caller's names in order and
 * returns its position, or an error for the check that failed.
 */
#include "mission/json_fields.hpp"

namespace varnolt::mission {

Result<std::size_t> read_unit_enum(const Json& value, std::string_view enum_name,
                                   std::initializer_list<std::string_view> names) {
  const std::string* tag = nullptr;
  if (value.is_string()) {
    tag = &value.get_ref<const std::string&>();
  } else if (value.is_object()) {
    const auto& members = value.get_ref<const Json::object_t&>();
    // Refuses {} too, so begin() below has a member to point at.
    if (members.size() != 1) return fail(invalid_value(value, "map with a single key"));
    tag = &members.begin()->first;
    const Json& content = members.begin()->second;
    std::size_t i = 0;
    for (auto n : names) {
      if (n == *tag) {
        // Tested only after the name matched: {"x": 1} with x not in names reports an unknown
        // variant, not a wrong type.
        if (!content.is_null()) return fail(invalid_type(content, "unit variant"));
        return i;
      }
      ++i;
    }
    return fail(unknown_variant(*tag, names));
  } else {
    return fail(invalid_type(value, "enum " + std::string(enum_name)));
  }
  // Only the string form gets here: the object branch returns on every path.
  std::size_t i = 0;
  for (auto n : names) {
    if (n == *tag) return i;
    ++i;
  }
  return fail(unknown_variant(*tag, names));
}

}  // namespace varnolt::mission
