// The words of the JSON reader: how a found value and a list of accepted tags are described in a
// rejection, and the detail texts every argument and record reader builds on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

#include "sys/json.hpp"
#include "sys/result.hpp"

namespace varnolt {

// "null", "boolean `true`", "integer `-1`", "floating point `80.0`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string describe_tags(std::initializer_list<std::string_view> tags);

std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string missing_field(std::string_view field);
std::string unknown_variant(std::string_view tag, std::initializer_list<std::string_view> tags);
std::string duplicate_field(std::string_view field);

// A strict reader of one kind of value: specialise JsonReader<T> with
//   static Result<T> read(const Json& value);   // the error is a detail text as above
// Records, lists of records and tagged enums all come through it (the argument decoder and the
// file loaders share the readers).
template <class T>
struct JsonReader;

template <>
struct JsonReader<std::string> {
  static Result<std::string> read(const Json& value);
};

template <>
struct JsonReader<bool> {
  static Result<bool> read(const Json& value);
};

template <>
struct JsonReader<std::uint16_t> {
  static Result<std::uint16_t> read(const Json& value);
};

// Integers: a number written with a fraction or an exponent is refused ("invalid type"), also
// when its value is whole; one outside the range is refused as "invalid value".
template <>
struct JsonReader<std::uint32_t> {
  static Result<std::uint32_t> read(const Json& value);
};

template <>
struct JsonReader<std::uint64_t> {
  static Result<std::uint64_t> read(const Json& value);
};

template <>
struct JsonReader<std::int64_t> {
  static Result<std::int64_t> read(const Json& value);
};

// Any JSON value kept as it is, but in which no object names a member twice.
Status refuse_repeated_members(const Json& value);

// A JSON object read as a map ("a map" when not an object); a name given twice is refused.
template <class V>
struct JsonReader<std::map<std::string, V>> {
  static Result<std::map<std::string, V>> read(const Json& value) {
    if (!value.is_object()) return fail(invalid_type(value, "a map"));
    std::map<std::string, V> out;
    for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
      auto element = JsonReader<V>::read(member);
      if (!element) return fail(element.error());
      if (!out.emplace(key, std::move(*element)).second) return fail(duplicate_field(key));
    }
    return out;
  }
};

}  // namespace varnolt
