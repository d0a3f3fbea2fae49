// Strict reading of a record given as a JSON object (members by name; unknown names ignored, a
// repeated name refused) or as a JSON array (members by position; missing trailing members
// absent, extra elements refused). Each record's JsonReader builds on it:
//
//   auto fields = read_struct(v, "McSettings", {"auto_level", "kill_switch"});
//   if (!fields) return fail(fields.error());
//   auto level = fields->get<std::string>(0, "allowlist");   // default when absent
//   auto on = fields->require<bool>(1);                      // "missing field `kill_switch`"
#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "ipc/json_reader.hpp"

namespace varnolt {

class StructFields {
 public:
  StructFields(std::vector<std::string_view> names, std::vector<const Json*> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  // The member at the declared index, or null when absent.
  const Json* at(std::size_t index) const { return values_[index]; }
  std::string_view name(std::size_t index) const { return names_[index]; }

  // The member read by JsonReader<T>; fallback when absent. A present null is an error.
  template <class T>
  Result<T> get(std::size_t index, T fallback) const {
    const Json* v = values_[index];
    if (!v) return fallback;
    return JsonReader<T>::read(*v);
  }

  // The member read by JsonReader<T>; "missing field `name`" when absent.
  template <class T>
  Result<T> require(std::size_t index) const {
    const Json* v = values_[index];
    if (!v) return fail(missing_field(names_[index]));
    return JsonReader<T>::read(*v);
  }

  // Absent or null read as none.
  template <class T>
  Result<std::optional<T>> optional(std::size_t index) const {
    const Json* v = values_[index];
    if (!v || v->is_null()) return std::optional<T>();
    auto r = JsonReader<T>::read(*v);
    if (!r) return fail(r.error());
    return std::optional<T>(std::move(*r));
  }

 private:
  std::vector<std::string_view> names_;
  std::vector<const Json*> values_;
};

// struct_name is the record's type name as rejections show it ("struct {struct_name}").
Result<StructFields> read_struct(const Json& value, std::string_view struct_name,
                                 std::initializer_list<std::string_view> fields);
// The same for a record whose member names come from a table.
Result<StructFields> read_struct(const Json& value, std::string_view struct_name, std::vector<std::string_view> names);

// A JSON array read element by element with JsonReader<T> ("a sequence" when not an array).
template <class T>
Result<std::vector<T>> read_sequence(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
  std::vector<T> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto r = JsonReader<T>::read(element);
    if (!r) return fail(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

template <class T>
struct JsonReader<std::vector<T>> {
  static Result<std::vector<T>> read(const Json& value) { return read_sequence<T>(value); }
};

}  // namespace varnolt
