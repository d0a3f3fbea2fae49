// The Unicode text rules mission control reads screens with: White_Space trimming, full
// lower-casing, UTF-8 iteration and validation. Screen lines and summaries are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace varnolt::mission {

// The Unicode White_Space property (25 code points).
bool is_white_space(char32_t c);

// Decodes the code point starting at text[pos] and advances pos; an invalid byte reads as
// U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);

// Full Unicode lower-casing (not only A to Z); invalid UTF-8 is replaced first.
std::string lower_unicode(std::string_view text);

bool is_valid_utf8(std::string_view text);

bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);
bool contains(std::string_view text, std::string_view needle);

}  // namespace varnolt::mission

namespace varnolt::mission {

// The start of the last code point of a non-empty text (continuation bytes stepped over).
std::size_t last_code_point_start(std::string_view text);

}  // namespace varnolt::mission
