// UTF-8 as outside bytes arrive: a streaming decoder that replaces ill-formed bytes the way the
// WHATWG decoder does (one U+FFFD per maximal ill-formed subpart) and carries an incomplete
// character over to the next chunk; and the Unicode White_Space tests used to trim texts.
#pragma once

#include <string>
#include <string_view>

namespace varnolt {

class Utf8StreamDecoder {
 public:
  // The valid text of bytes, with any character still incomplete at the end held back for the
  // next call.
  std::string decode(std::string_view bytes);
  // What is still held back at the end of the stream: one U+FFFD, or nothing.
  std::string finish();

 private:
  void emit(std::string& out, char32_t cp);
  char32_t code_point_ = 0;
  int needed_ = 0;
  int seen_ = 0;
  unsigned char lower_ = 0x80;
  unsigned char upper_ = 0xBF;
};

// One chunk decoded by itself (an incomplete tail becomes U+FFFD).
std::string decode_utf8_lossy(std::string_view bytes);

// The Unicode White_Space property.
bool is_unicode_space(char32_t cp);

// text without the white space at both ends (text must be valid UTF-8).
std::string_view trim_unicode_space(std::string_view text);

// Whether text holds nothing but white space (the empty text included).
inline bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace varnolt
