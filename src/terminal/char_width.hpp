// How many cells a character takes on the terminal screen: 0 for marks that join the character
// before them, 2 for East Asian wide and emoji characters, 1 for the rest.
#pragma once

namespace varnolt {

int char_width_beyond_latin(char32_t cp);

inline int char_width(char32_t cp) {
  return cp < 0x300 ? 1 : char_width_beyond_latin(cp);  // Latin, the common case, at once
}

}  // namespace varnolt
