// The JSON grammar itself, checked without building a value: whether a text is exactly one JSON
// value, and where the first value of a text ends. Valid JSON that a value-building reader would
// refuse (repeated member names, lone surrogate escapes, huge numbers, deep nesting) passes here.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace varnolt {

// The offset just after the first JSON value of text (leading JSON white space skipped), or none
// when the text holds no complete, valid value there. A number, true, false or null at the top
// is complete only when white space, '"', a bracket, a brace, ',', ':' or the end follows it.
std::optional<std::size_t> first_json_value_end(std::string_view text);

// Whether text is valid UTF-8 holding exactly one JSON value, with only JSON white space (space,
// tab, line feed, carriage return) around it.
bool reads_as_json(std::string_view text);

}  // namespace varnolt
