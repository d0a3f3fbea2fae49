// The Unicode text rules mission control reads screens with: White_Space trimming of views
// (no copies), UTF-8 iteration, lower-casing. Screen lines and summaries are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sys/white_space.hpp"

namespace varnolt::mission {

// The Unicode White_Space property, the program's one definition.
using ::varnolt::is_white_space;

// Decodes the code point starting at text[pos] and advances pos; an invalid byte reads as
// U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);

// Full Unicode lower-casing (the program's one rule, sys/utf8), with a quick path for ASCII text:
// the detector lower-cases a few lines of every screen every pass.
std::string lower_unicode(std::string_view text);

inline bool contains(std::string_view text, std::string_view needle) { return text.find(needle) != std::string_view::npos; }

}  // namespace varnolt::mission

namespace varnolt::mission {

// The start of the last code point of a non-empty text (continuation bytes stepped over).
std::size_t last_code_point_start(std::string_view text);

}  // namespace varnolt::mission
