/*
 * Reads JSON values strictly into C++ types and words the refusals. A value of the wrong kind
 * gives "invalid type", a whole number outside the target's range "invalid value"; both describe
 * what was found through describe_found(). The 32-bit and 64-bit readers share whole_number(),
 * which splits an integer into sign and magnitude so that each range check works on one unsigned
 * number. The walk at the end checks a whole tree for repeated names without reading it into a
 * type.
 */
#include "ipc/json_reader.hpp"

#include <limits>
#include <set>
#include <vector>

namespace varnolt {

std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + to_compact_json(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "unknown";
}

// Used for the end of unknown_variant(): tag x against a and b gives "unknown variant `x`,
// expected `a` or `b`". An empty list has its own wording, so begin() is never dereferenced on it.
std::string describe_tags(std::initializer_list<std::string_view> tags) {
  auto quoted = [](std::string_view t) { return "`" + std::string(t) + "`"; };
  if (tags.size() == 0) return "no variant";
  if (tags.size() == 1) return quoted(*tags.begin());
  if (tags.size() == 2) return quoted(*tags.begin()) + " or " + quoted(*(tags.begin() + 1));
  std::string out = "one of ";
  bool first = true;
  for (auto t : tags) {
    if (!first) out += ", ";
    out += quoted(t);
    first = false;
  }
  return out;
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return "invalid type: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return "invalid value: " + describe_found(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view field) { return "missing field `" + std::string(field) + "`"; }

std::string unknown_variant(std::string_view tag, std::initializer_list<std::string_view> tags) {
  return "unknown variant `" + std::string(tag) + "`, expected " + describe_tags(tags);
}

Result<std::string> JsonReader<std::string>::read(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

Result<bool> JsonReader<bool>::read(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

Result<std::uint16_t> JsonReader<std::uint16_t>::read(const Json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    // Checked at 64 bits before the cast, which would otherwise turn 65536 into 0.
    if (v > 65535) return fail(invalid_value(value, "u16"));
    return static_cast<std::uint16_t>(v);
  }
  if (value.is_number_integer()) {  // a negative integer: nlohmann keeps non-negatives unsigned
    auto v = value.get<std::int64_t>();
    // Both bounds are needed: a Json built in code from a signed int is stored signed even when it
    // is not negative.
    if (v < 0 || v > 65535) return fail(invalid_value(value, "u16"));
    return static_cast<std::uint16_t>(v);
  }
  return fail(invalid_type(value, "u16"));
}

namespace {

// The value of an integer written without fraction or exponent, as a wide signed number
// (nlohmann keeps non-negative integers unsigned and negative ones signed).
struct WholeNumber {
  bool negative;
  std::uint64_t magnitude;  // for a negative number, its value is -magnitude
};

Result<WholeNumber> whole_number(const Json& value, std::string_view expected) {
  // The unsigned test must come first, since is_number_integer() is true for unsigned values too
  // and a magnitude of 2^63 or more would not fit the signed read below.
  if (value.is_number_unsigned()) return WholeNumber{false, value.get<std::uint64_t>()};
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v >= 0) return WholeNumber{false, static_cast<std::uint64_t>(v)};
    // Negating v directly would overflow for the lowest int64. Adding 1 first keeps it in range:
    // -5 gives 4 + 1 = 5, and -2^63 gives (2^63 - 1) + 1 = 2^63, the last step done unsigned.
    return WholeNumber{true, static_cast<std::uint64_t>(-(v + 1)) + 1};
  }
  return fail(invalid_type(value, expected));
}

template <class U>
Result<U> read_unsigned(const Json& value, std::string_view expected) {
  auto n = whole_number(value, expected);
  if (!n) return fail(n.error());
  // For u32, -1 and 4294967296 are both refused as "invalid value", while 80.0 has already failed
  // in whole_number() as "invalid type". The negative flag is tested apart because the magnitude
  // of -1 is 1, which would pass.
  if (n->negative || n->magnitude > std::numeric_limits<U>::max()) return fail(invalid_value(value, expected));
  return static_cast<U>(n->magnitude);
}

}  // namespace

Result<std::uint32_t> JsonReader<std::uint32_t>::read(const Json& value) {
  return read_unsigned<std::uint32_t>(value, "u32");
}

Result<std::uint64_t> JsonReader<std::uint64_t>::read(const Json& value) {
  return read_unsigned<std::uint64_t>(value, "u64");
}

Result<std::int64_t> JsonReader<std::int64_t>::read(const Json& value) {
  auto n = whole_number(value, "i64");
  if (!n) return fail(n.error());
  // No range check is needed, as a negative number came from an int64. The magnitude is at least
  // 1, so the subtraction cannot wrap; for 2^63 it gives 2^63 - 1, which fits, and negating and
  // taking 1 more reaches the lowest int64.
  if (n->negative) return static_cast<std::int64_t>(-static_cast<std::int64_t>(n->magnitude - 1) - 1);
  if (n->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fail(invalid_value(value, "i64"));
  return static_cast<std::int64_t>(n->magnitude);
}

std::string duplicate_field(std::string_view field) { return "duplicate field `" + std::string(field) + "`"; }

// Stops at the first repeated name it meets. The last value pushed is visited first, so with
// several repeats the one reported need not be the first in the text.
Status refuse_repeated_members(const Json& value) {
  // Iterative walk: arbitrary stored values may nest deeply.
  std::vector<const Json*> pending{&value};
  while (!pending.empty()) {
    const Json* v = pending.back();
    pending.pop_back();
    if (v->is_array()) {
      for (const auto& element : *v) pending.push_back(&element);
    } else if (v->is_object()) {
      const auto& members = v->get_ref<const Json::object_t&>();
      // A new set for each object: the same name may stand in two different objects. The views and
      // the pending pointers refer into value, which stays unchanged during the walk.
      std::set<std::string_view> seen;
      for (const auto& [key, member] : members) {
        if (!seen.insert(key).second) return fail(duplicate_field(key));
        pending.push_back(&member);
      }
    }
  }
  return {};
}

}  // namespace varnolt
