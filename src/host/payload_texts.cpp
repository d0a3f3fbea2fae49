/*
 * Turns the JSON of a single string into its plain text, or gives none. payload_text() runs one
 * Reader over the input and accepts the result only if the closing quote is also the last byte.
 * The Reader keeps one position, at_, which take(), string() and hex4() move forward and never
 * back, so after a failure it is of no further use.
 */
#include "host/payload_texts.hpp"

#include "sys/utf8.hpp"

namespace varnolt {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  explicit Reader(std::string_view json) : json_(json) {}

  bool at_end() const { return at_ == json_.size(); }
  bool take(char c) {
    if (at_ < json_.size() && json_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  // A JSON string at the reader, unescaped.
  std::optional<std::string> string() {
    if (!take('"')) return std::nullopt;
    std::string out;
    for (;;) {
      // Bytes up to the next quote or backslash are copied in one append, so a text without
      // escapes takes a single pass of this loop.
      std::size_t stop = at_;
      while (stop < json_.size() && json_[stop] != '"' && json_[stop] != '\\') ++stop;
      if (stop == json_.size()) return std::nullopt;
      // Once escaped, a long text is written in one room: it is never longer than its JSON.
      if (json_[stop] == '\\' && out.empty()) out.reserve(json_.size() - at_);
      out.append(json_.data() + at_, stop - at_);
      at_ = stop + 1;
      if (json_[stop] == '"') break;
      // The input ended right after a backslash; this keeps the read below inside the view.
      if (at_ >= json_.size()) return std::nullopt;
      const char kind = json_[at_++];
      switch (kind) {
        case '"':
        case '\\':
        case '/':
          out += kind;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          auto unit = hex4();
          if (!unit) return std::nullopt;
          char32_t cp = *unit;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!take('\\') || !take('u')) return std::nullopt;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
          } else if ((cp >= 0xDC00 && cp <= 0xDFFF) || cp == 0) {
            // A low surrogate without a high one before it is no character, and an escaped NUL is
            // refused here.
            return std::nullopt;
          }
          append_utf8(out, cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    // Catches a NUL byte standing unescaped in the JSON, which the escape branch never sees.
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
  }

 private:
  // Reads four hex digits, most significant first: 00e9 gives 14 * 16 + 9 = 233. at_ moves only
  // once all four are accepted.
  std::optional<char32_t> hex4() {
    if (at_ + 4 > json_.size()) return std::nullopt;
    char32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_value(json_[at_ + i]);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<char32_t>(d);
    }
    at_ += 4;
    return v;
  }

  std::string_view json_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> payload_text(std::string_view json) {
  Reader in(json);
  auto text = in.string();
  if (!text || !in.at_end()) return std::nullopt;
  return text;
}

}  // namespace varnolt
