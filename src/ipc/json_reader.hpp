// The words of the JSON reader: how a found value and a list of accepted tags are described in a
// rejection, and the detail texts every argument and record reader builds on.
#pragma once

#include <initializer_list>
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

}  // namespace varnolt
