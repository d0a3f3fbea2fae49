// How many cells a character takes on the terminal screen: 0 for marks that join the character
// before them, 2 for East Asian wide and emoji characters, 1 for the rest.
#pragma once

#include <array>
#include <cstdint>

namespace varnolt {

namespace char_width_detail {
// The widths of the Basic Multilingual Plane, two bits each, built at compile time from the range
// tables: one look-up per character of the scripts and symbols terminal programs print.
extern const std::array<std::uint8_t, 0x10000 / 4> kPlaneWidths;
}  // namespace char_width_detail

int char_width_beyond_plane(char32_t cp);  // U+10000 and above

inline int char_width(char32_t cp) {
  if (cp < 0x300) return 1;  // Latin, the common case, at once
  if (cp < 0x10000) return (char_width_detail::kPlaneWidths[cp >> 2] >> ((cp & 3) * 2)) & 3;
  return char_width_beyond_plane(cp);
}

}  // namespace varnolt
