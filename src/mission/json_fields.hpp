// Readers of the value kinds mission-control records share: the 64-bit integers (timestamps,
// limits) and the unit enums, written as their name or as a one-key object {name: null}.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "ipc/json_reader.hpp"

namespace varnolt::mission {

// A JSON integer within the signed 64-bit range; "i64" in the rejection.
Result<std::int64_t> read_i64(const Json& value);
// A JSON integer from 0 to 2^64-1; "u64" in the rejection (a negative number is an invalid value,
// a number written with a fraction an invalid type, even when whole).
Result<std::uint64_t> read_u64(const Json& value);

// The index of the enum name in names, from "name" or {"name": null}.
Result<std::size_t> read_unit_enum(const Json& value, std::string_view enum_name,
                                   std::initializer_list<std::string_view> names);

}  // namespace varnolt::mission
