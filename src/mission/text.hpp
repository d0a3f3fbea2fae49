// The Unicode text rules mission control reads screens with: White_Space trimming of views
// (no copies), UTF-8 iteration, lower-casing. Screen lines and summaries are UTF-8.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "sys/utf8_step.hpp"
#include "sys/white_space.hpp"

namespace varnolt::mission {

// The Unicode White_Space property, the program's one definition.
using ::varnolt::is_white_space;

// Decodes the code point starting at text[pos] and advances pos; an invalid byte reads as
// U+FFFD and advances by one. Inline: the detector steps through every line's leading characters.
inline char32_t next_code_point(std::string_view text, std::size_t& pos) {
  char32_t cp = 0xFFFD;
  const int len = utf8_whole(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos, cp);
  pos += len == 0 ? 1 : static_cast<std::size_t>(len);
  return cp;
}

std::string_view trim_white_space(std::string_view text);
std::string_view trim_leading_white_space(std::string_view text);

// The length of the run of blanks (U+0020) that starts the text, or with `from_back` ends it.
// Screen lines are padded with long runs of them, so they are skipped eight at a time.
inline std::size_t count_blanks(std::string_view text, bool from_back) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
  static_assert(std::endian::native == std::endian::little, "the first byte loaded is the lowest");
  std::size_t n = 0;
  while (text.size() - n >= 8) {
    std::uint64_t eight;
    std::memcpy(&eight, text.data() + (from_back ? text.size() - n - 8 : n), 8);
    // The first byte that is no blank ends the run: the lowest such byte from the front, the
    // highest from the back.
    if (const std::uint64_t differ = eight ^ kEightBlanks; differ != 0)
      return n + static_cast<std::size_t>(from_back ? std::countl_zero(differ) : std::countr_zero(differ)) / 8;
    n += 8;
  }
  while (n < text.size() && text[from_back ? text.size() - n - 1 : n] == ' ') ++n;
  return n;
}

// Full Unicode lower-casing (the program's one rule, sys/utf8), with a quick path for ASCII text:
// the detector lower-cases a few lines of every screen every pass.
std::string lower_unicode(std::string_view text);

// Calls fn with the text lower-cased exactly as lower_unicode does it. A short ASCII text is
// folded into a buffer on the stack: the detector folds a few lines of every screen it reads.
template <class Fn>
decltype(auto) with_lower_case(std::string_view text, Fn&& fn) {
  constexpr std::size_t kOnStack = 256;
  bool ascii = text.size() <= kOnStack;
  std::size_t i = 0;
  for (; ascii && i + 8 <= text.size(); i += 8) {  // eight bytes at a time: no top bit set
    std::uint64_t eight;
    std::memcpy(&eight, text.data() + i, 8);
    ascii = (eight & 0x8080808080808080) == 0;
  }
  for (; ascii && i < text.size(); ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
  if (!ascii) {
    const std::string lower = lower_unicode(text);
    return fn(std::string_view(lower));
  }
  std::array<char, kOnStack> buffer;
  for (i = 0; i < text.size(); ++i)
    buffer[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
  return fn(std::string_view(buffer.data(), text.size()));
}

inline bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

}  // namespace varnolt::mission

namespace varnolt::mission {

// The start of the last code point of a non-empty text (continuation bytes stepped over).
std::size_t last_code_point_start(std::string_view text);

}  // namespace varnolt::mission
