#include "mission/text.hpp"

#include <cstdint>
#include <cstring>

#include "sys/utf8.hpp"

namespace varnolt::mission {

// Printable ASCII other than the blank, which no White_Space character starts or ends with.
static bool is_graphic_ascii(char c) { return c > ' ' && c < 0x7F; }

// The White_Space characters among the ASCII bytes: tab to carriage return, and the blank. An
// ASCII byte is always a character of its own, so these need no decoding.
static bool is_ascii_white_space(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// Whether the well-formed or ill-formed character that starts at p (left bytes there, p[0] of
// 0x80 or more) can be White_Space at all. Those above ASCII start with C2, E1, E3, or E2 80 /
// E2 81 (U+2000..U+205F); the box drawing, bullets and markers of screen lines are ruled out by
// their first two bytes.
static bool may_be_wide_white_space(const unsigned char* p, std::size_t left) {
  const unsigned char b = p[0];
  if (b == 0xE2) return left < 2 || p[1] == 0x80 || p[1] == 0x81;
  return b == 0xC2 || b == 0xE1 || b == 0xE3;
}

std::string_view trim_leading_white_space(std::string_view text) {
  if (!text.empty() && is_graphic_ascii(text.front())) return text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b == ' ') {
      pos += count_blanks(text.substr(pos), false);
      continue;
    }
    if (b < 0x80) {
      if (!is_ascii_white_space(b)) break;
      ++pos;
      continue;
    }
    if (!may_be_wide_white_space(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos)) break;
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::size_t last_code_point_start(std::string_view text) {
  std::size_t start = text.size() - 1;
  // At most three continuation bytes belong to one code point.
  for (int i = 0; i < 3 && start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80; ++i) --start;
  std::size_t end = start;
  next_code_point(text, end);
  // A stray continuation byte decodes on its own.
  return end == text.size() ? start : text.size() - 1;
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_leading_white_space(text);
  if (!text.empty() && is_graphic_ascii(text.back())) return text;
  while (!text.empty()) {
    const auto b = static_cast<unsigned char>(text.back());
    if (b == ' ') {
      text.remove_suffix(count_blanks(text, true));
      continue;
    }
    if (b < 0x80) {
      if (!is_ascii_white_space(b)) break;
      text.remove_suffix(1);
      continue;
    }
    std::size_t start = last_code_point_start(text);
    if (!may_be_wide_white_space(reinterpret_cast<const unsigned char*>(text.data()) + start, text.size() - start))
      break;
    std::size_t pos = start;
    if (!is_white_space(next_code_point(text, pos))) break;
    text = text.substr(0, start);
  }
  return text;
}

std::string lower_unicode(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return unicode_lower(text);
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace varnolt::mission
