// Text helpers for bytes that come from outside: lossy and strict UTF-8, little-endian UTF-16,
// white-space trimming and the locale-free Unicode lower case used to sort names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnolt {

// Appends the UTF-8 form of one code point (the caller passes a valid one).
inline void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view bytes);

// The text with every invalid sequence replaced by U+FFFD.
std::string make_valid_utf8(std::string_view bytes);

// Two bytes per code unit, low byte first; a final odd byte is dropped; an unpaired surrogate
// becomes U+FFFD. No byte-order mark is looked for.
std::string decode_utf16le(std::string_view bytes);

// The bytes of a text whose every character stands for one byte (U+0000 to U+00FF), the form in
// which the page's terminal hands over raw bytes; none when a character lies above U+00FF or the
// text is not valid UTF-8.
std::optional<std::string> bytes_of_byte_text(std::string_view text);

// Removes Unicode White_Space at both ends of a UTF-8 text.
std::string trim_whitespace(std::string_view text);

// The full Unicode lower-case form, the same in every locale (İ gives i + U+0307, a final Σ
// gives ς). Invalid UTF-8 is made valid first.
std::string unicode_lower(std::string_view text);

}  // namespace varnolt
