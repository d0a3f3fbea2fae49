#include "ipc/json_reader.hpp"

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
    if (v > 65535) return fail(invalid_value(value, "u16"));
    return static_cast<std::uint16_t>(v);
  }
  if (value.is_number_integer()) {  // a negative integer: nlohmann keeps non-negatives unsigned
    auto v = value.get<std::int64_t>();
    if (v < 0 || v > 65535) return fail(invalid_value(value, "u16"));
    return static_cast<std::uint16_t>(v);
  }
  return fail(invalid_type(value, "u16"));
}

}  // namespace varnolt
