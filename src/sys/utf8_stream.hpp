// UTF-8 as a stream of chunks arrives (terminal output): ill-formed bytes become U+FFFD the way
// the WHATWG decoder replaces them (one per maximal ill-formed subpart), while a character split
// between two chunks is carried over to the next one. The same pass can write the text escaped
// for the inside of a JSON string, as the JSON writer escapes it.
#pragma once

#include <string>
#include <string_view>

namespace varnolt {

class Utf8StreamDecoder {
 public:
  // The valid text of bytes, with any character still incomplete at the end held back for the
  // next call.
  std::string decode(std::string_view bytes);
  // The same text appended to out as the inside of a JSON string: '"', '\' and the control
  // characters escaped (\b \t \n \f \r, the others as \u00xx), everything else as it is.
  // Makes room for the worst case first (six bytes a byte): out is meant to be a scratch string
  // kept from call to call, not the string that is kept.
  void decode_json_into(std::string_view bytes, std::string& out);
  // What is still held back at the end of the stream: one U+FFFD, or nothing.
  std::string finish();

 private:
  template <bool kJson, class Out>
  void decode_into(std::string_view bytes, Out& out);
  void reset_sequence();
  char32_t code_point_ = 0;
  int needed_ = 0;
  int seen_ = 0;
  unsigned char lower_ = 0x80;
  unsigned char upper_ = 0xBF;
};

}  // namespace varnolt
