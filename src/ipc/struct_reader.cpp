/*
 * Lays a JSON object's members, or an array's elements, out in the order of the declared names, so
 * that callers reach both by the same index. The initializer-list overload copies its names into a
 * vector and hands over to the other. The result holds pointers into the given Json and views of
 * the names, so both must outlive it.
 */
#include "ipc/struct_reader.hpp"

namespace varnolt {

Result<StructFields> read_struct(const Json& value, std::string_view struct_name,
                                 std::initializer_list<std::string_view> fields) {
  return read_struct(value, struct_name, std::vector<std::string_view>(fields));
}

Result<StructFields> read_struct(const Json& value, std::string_view struct_name, std::vector<std::string_view> names) {
  std::vector<const Json*> values(names.size(), nullptr);
  const std::string expected = "struct " + std::string(struct_name);

  if (value.is_array()) {
    if (value.size() > names.size())
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + expected + " with " +
                  std::to_string(names.size()) + (names.size() == 1 ? " element" : " elements"));
    for (std::size_t i = 0; i < value.size(); ++i) values[i] = &value[i];
    return StructFields(std::move(names), std::move(values));
  }
  if (!value.is_object()) return fail(invalid_type(value, expected));

  // Iterate the members themselves: the reader keeps repeated names as separate members.
  for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] != key) continue;
      // A slot is filled even by a member holding JSON null, so {"a": null, "a": 1} is refused
      // here too.
      if (values[i]) return fail(duplicate_field(key));
      values[i] = &member;
      break;
    }
  }
  return StructFields(std::move(names), std::move(values));
}

}  // namespace varnolt
