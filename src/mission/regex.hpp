// Regular expressions of mission control, all through RE2 (linear time, so no user pattern can
// hang the detection thread): compilation without RE2's error logging, a shared cache of the
// policies' compiled patterns, the glob translation and the check of a pattern before it is stored.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sys/result.hpp"

namespace varnolt::mission {

// Compiles with the engine's defaults (or regardless of letter case); null when it does not compile.
std::shared_ptr<const RE2> compile_regex(std::string_view pattern, bool case_insensitive = false);

// The compiled pattern from a process-wide cache (bounded; compiled on first use). Null when the
// pattern does not compile. Results are those of compile_regex; only the work is saved.
std::shared_ptr<const RE2> cached_regex(const std::string& pattern);

// Whether the pattern finds a match anywhere in text; false when it does not compile.
bool regex_search(const std::string& pattern, std::string_view text);

// Whether glob_to_regex(glob) finds a match in text; false when it does not compile. The
// translation is compiled once per glob, in the same bounded cache.
bool glob_search(const std::string& glob, std::string_view text);

// Ok, or the engine's reason why the pattern does not compile.
Status check_regex(std::string_view pattern);

// A backslash before each of \ . + * ? ( ) | [ ] { } ^ $ # & - ~ ; every other character unchanged.
std::string escape_regex_chars(std::string_view text);

// The glob's pieces split at each asterisk (empty pieces kept), each escaped.
std::vector<std::string> escape_glob_parts(std::string_view glob);

// "^" + the escaped pieces joined with ".*" + "$".
std::string glob_to_regex(std::string_view glob);

}  // namespace varnolt::mission
