// The "pty:data" payloads of one session, {"id": ..., "data": ...} exactly as the JSON writer
// writes them, written directly: the id once, each chunk's text decoded and escaped in one pass,
// a character split between two chunks carried to the next. A payload may gather several chunks
// as they are read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sys/utf8_stream.hpp"

namespace varnolt {

class PtyDataPayloads {
 public:
  explicit PtyDataPayloads(const std::string& id);

  // The payload of the next chunk of output.
  [[nodiscard]] std::string next(std::string_view bytes) {
    add(bytes);
    return take();
  }
  // Writes the text of the next chunk into the payload under way.
  void add(std::string_view bytes);
  // The payload of the chunks added since the last one.
  [[nodiscard]] std::string take();
  // At the end of output: the payload of a character left incomplete, if any.
  [[nodiscard]] std::optional<std::string> last();

 private:
  std::string prefix_;
  std::string scratch_;
  Utf8StreamDecoder decoder_;
};

}  // namespace varnolt
