// The one JSON type of the program (member order as written or declared) and its text forms:
// compact for replies and events, pretty with two spaces for files. The reader keeps repeated
// member names as separate members, so that strict record readers can refuse them.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "sys/result.hpp"

namespace varnolt {

using Json = nlohmann::ordered_json;

// Deepest nesting of arrays and objects the reader accepts. Copying, comparing and writing a
// value recurse once per level, so a deeper text (70,000 levels fit in 140 kB) would overflow the
// stack of whoever handles it; no record of the program comes near this.
inline constexpr std::size_t kMaxJsonDepth = 512;
inline constexpr const char* kJsonTooDeep = "JSON nested deeper than 512 levels";

// Parses one JSON text. Unlike nlohmann's own parser, an object that repeats a member name keeps
// every occurrence (lookups find the first); iterate over the members to see them all. Nesting
// deeper than kMaxJsonDepth fails with kJsonTooDeep; a NUL byte anywhere fails too (nlohmann
// would read it as the end of the text and ignore what follows).
Result<Json> parse_json(std::string_view text);

// Compact text, no blanks; invalid UTF-8 inside strings becomes U+FFFD.
std::string to_compact_json(const Json& value);

// Pretty text with a two-space indent, as every file of the program is written.
std::string to_pretty_json(const Json& value);

}  // namespace varnolt
