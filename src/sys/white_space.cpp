/*
 * Classifies white space and trims it from the end of UTF-8 text without copying. Trimming walks
 * backwards one decoded character at a time and stops at the first that is ill-formed or not white
 * space; the blank test is built on it.
 */
#include "sys/white_space.hpp"

#include <cstddef>

#include "sys/utf8_step.hpp"

namespace varnolt {
namespace {

// Decodes the well-formed character that ends at `end` (exclusive); 0 bytes when the tail is
// not one.
std::size_t last_char(std::string_view s, std::size_t end, char32_t& cp) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Needs end above 0, which the trimming loop guarantees.
  unsigned char b = byte(end - 1);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (byte(start) & 0xC0) == 0x80) --start;
  const std::size_t len = end - start;
  char32_t v = 0;
  // The decoded length must cover the whole stretch: for 61 80 the scan reaches the letter, but it
  // decodes as 1 byte, not 2, so the stray byte is kept.
  if (utf8_whole(reinterpret_cast<const unsigned char*>(s.data()) + start, len, v) != static_cast<int>(len)) return 0;
  cp = v;
  return len;
}

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim_end_white_space(std::string_view utf8) {
  std::size_t end = utf8.size();
  while (end > 0) {
    char32_t cp = 0;
    std::size_t len = last_char(utf8, end, cp);
    if (len == 0 || !is_white_space(cp)) break;
    end -= len;
  }
  return utf8.substr(0, end);
}

bool is_blank(std::string_view utf8) { return trim_end_white_space(utf8).empty(); }

}  // namespace varnolt
