// How many cells a character takes on the terminal screen: 0 for marks that join the character
// before them, 2 for East Asian wide and emoji characters, 1 for the rest.
#pragma once

#include <array>
#include <cstdint>

namespace varnolt {

namespace char_width_detail {
// The code points below which widths are looked up in a table: the Basic Multilingual Plane and
// the next one, where the emoji are.
inline constexpr char32_t kTableEnd = 0x20000;
// Their widths, two bits each, built at compile time from the range tables: one look-up per
// character of the scripts, symbols and emoji terminal programs print.
extern const std::array<std::uint8_t, kTableEnd / 4> kPlaneWidths;
}  // namespace char_width_detail

// The width from the range tables themselves, for any code point: what char_width gives above
// the table, and what the table holds below it.
int char_width_from_ranges(char32_t cp);

// The width of a code point below char_width_detail::kTableEnd, from the table alone.
inline int char_width_in_table(char32_t cp) { return (char_width_detail::kPlaneWidths[cp >> 2] >> ((cp & 3) * 2)) & 3; }

inline int char_width(char32_t cp) {
  if (cp < 0x300) return 1;  // Latin, the common case, at once
  if (cp < char_width_detail::kTableEnd) return char_width_in_table(cp);
  return char_width_from_ranges(cp);
}

}  // namespace varnolt
