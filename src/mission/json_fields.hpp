// The reader of the unit enums of mission-control records, written as their name or as a
// one-key object {name: null}.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "ipc/json_reader.hpp"

namespace varnolt::mission {

// The index of the enum name in names, from "name" or {"name": null}.
Result<std::size_t> read_unit_enum(const Json& value, std::string_view enum_name,
                                   std::initializer_list<std::string_view> names);

}  // namespace varnolt::mission
