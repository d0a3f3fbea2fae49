// The one UTF-8 decoding step every reader of outside bytes uses: what a lead byte opens, and
// the whole well-formed character at a position. Well-formed is Unicode's table of byte ranges:
// no overlong form, no surrogate, nothing above U+10FFFF. Inline, as the terminal's hot paths
// call it once per character.
#pragma once

#include <cstddef>
#include <cstdint>

namespace varnolt {

constexpr bool utf8_within(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// What a byte of 0x80 or more opens: the continuation bytes it needs (0 when it starts no
// character: a stray continuation byte or a byte never used), the range the first of them must
// lie in, and the code-point bits it carries.
struct Utf8Lead {
  std::uint8_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t bits = 0;
};

constexpr Utf8Lead utf8_lead(unsigned char b) {
  if (utf8_within(b, 0xC2, 0xDF)) return {1, 0x80, 0xBF, static_cast<char32_t>(b & 0x1F)};
  if (utf8_within(b, 0xE0, 0xEF))
    return {2, static_cast<unsigned char>(b == 0xE0 ? 0xA0 : 0x80), static_cast<unsigned char>(b == 0xED ? 0x9F : 0xBF),
            static_cast<char32_t>(b & 0x0F)};
  if (utf8_within(b, 0xF0, 0xF4))
    return {3, static_cast<unsigned char>(b == 0xF0 ? 0x90 : 0x80), static_cast<unsigned char>(b == 0xF4 ? 0x8F : 0xBF),
            static_cast<char32_t>(b & 0x07)};
  return {};
}

// The length of the well-formed character at p when all of it lies within the `left` bytes
// there (at least one), with its code point in cp; 0 when it is ill-formed or cut short (cp is
// then unchanged).
[[gnu::always_inline]] constexpr int utf8_whole(const unsigned char* p, std::size_t left, char32_t& cp) {
  const unsigned char b = p[0];
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  if (utf8_within(b, 0xC2, 0xDF)) {
    if (left < 2 || !utf8_within(p[1], 0x80, 0xBF)) return 0;
    cp = static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
    return 2;
  }
  if (utf8_within(b, 0xE0, 0xEF)) {
    if (left < 3 || !utf8_within(p[1], b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) ||
        !utf8_within(p[2], 0x80, 0xBF))
      return 0;
    cp = static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
    return 3;
  }
  if (utf8_within(b, 0xF0, 0xF4)) {
    if (left < 4 || !utf8_within(p[1], b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) ||
        !utf8_within(p[2], 0x80, 0xBF) || !utf8_within(p[3], 0x80, 0xBF))
      return 0;
    cp = static_cast<char32_t>((b & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F));
    return 4;
  }
  return 0;
}

}  // namespace varnolt
