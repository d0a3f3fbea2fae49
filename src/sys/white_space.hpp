// The Unicode White_Space property on UTF-8 text: trimming the end of a text and telling a blank
// text apart. std::isspace knows only ASCII and the C locale, so it is not used for these.
#pragma once

#include <string_view>

namespace varnolt {

bool is_white_space(char32_t cp);

// The text without the white space at its end; invalid UTF-8 is kept as it is.
std::string_view trim_end_white_space(std::string_view utf8);

// True when the text holds no character other than white space (an empty text included).
bool is_blank(std::string_view utf8);

}  // namespace varnolt
