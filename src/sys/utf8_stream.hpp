// UTF-8 as a stream of chunks arrives (terminal output): ill-formed bytes become U+FFFD the way
// the WHATWG decoder replaces them (one per maximal ill-formed subpart), while a character split
// between two chunks is carried over to the next one.
#pragma once

#include <string>
#include <string_view>

namespace varnolt {

class Utf8StreamDecoder {
 public:
  // The valid text of bytes, with any character still incomplete at the end held back for the
  // next call.
  std::string decode(std::string_view bytes);
  // The same text appended to out.
  void decode_append(std::string_view bytes, std::string& out);
  // What is still held back at the end of the stream: one U+FFFD, or nothing.
  std::string finish();

 private:
  void reset_sequence();
  char32_t code_point_ = 0;
  int needed_ = 0;
  int seen_ = 0;
  unsigned char lower_ = 0x80;
  unsigned char upper_ = 0xBF;
};

}  // namespace varnolt
