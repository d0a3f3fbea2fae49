#include "sys/utf8_stream.hpp"

#include <array>
#include <cstdint>

#include "sys/utf8.hpp"
#include "sys/utf8_step.hpp"

namespace varnolt {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// What a byte needs: copied as it is, escaped (JSON only), or decoded as part of a character.
enum ByteClass : std::uint8_t { kCopy, kEscape, kMultiByte };

constexpr std::array<std::uint8_t, 256> byte_classes(bool json) {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    if (b >= 0x80) {
      table[b] = kMultiByte;
    } else if (json && (b < 0x20 || b == '"' || b == '\\')) {
      table[b] = kEscape;
    } else {
      table[b] = kCopy;
    }
  }
  return table;
}

constexpr auto kPlainClasses = byte_classes(false);
constexpr auto kJsonClasses = byte_classes(true);

void append_escaped(std::string& out, unsigned char b) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (b) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
      out.append(esc, sizeof esc);
    }
  }
}

}  // namespace

void Utf8StreamDecoder::reset_sequence() {
  needed_ = seen_ = 0;
  code_point_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

template <bool kJson>
void Utf8StreamDecoder::decode_into(std::string_view bytes, std::string& out) {
  const auto& classes = kJson ? kJsonClasses : kPlainClasses;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    if (needed_ == 0) {
      // Runs that need nothing, most of any terminal output, are copied at once.
      std::size_t end = i;
      while (end < size && classes[s[end]] == kCopy) ++end;
      if (end > i) {
        out.append(bytes.data() + i, end - i);
        i = end;
        continue;
      }
      if (classes[s[i]] == kEscape) {
        append_escaped(out, s[i++]);
        continue;
      }
      // A whole well-formed character inside the chunk is copied as it is.
      char32_t cp = 0;
      if (std::size_t len = utf8_whole(s + i, size - i, cp)) {
        out.append(bytes.data() + i, len);
        i += len;
        continue;
      }
      const Utf8Lead lead = utf8_lead(s[i++]);
      if (lead.need == 0) {
        append_utf8(out, kReplacement);
        continue;
      }
      needed_ = lead.need;
      code_point_ = lead.bits;
      lower_ = lead.low;
      upper_ = lead.high;
      continue;
    }
    unsigned char b = s[i];
    if (b < lower_ || b > upper_) {
      // The subpart so far is ill-formed: one replacement, and this byte starts afresh.
      reset_sequence();
      append_utf8(out, kReplacement);
      continue;
    }
    ++i;
    lower_ = 0x80;
    upper_ = 0xBF;
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    if (++seen_ == needed_) {
      append_utf8(out, code_point_);
      reset_sequence();
    }
  }
}

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 4);
  decode_into<false>(bytes, out);
  return out;
}

void Utf8StreamDecoder::decode_json_into(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size() + bytes.size() / 8 + 16);
  decode_into<true>(bytes, out);
}

std::string Utf8StreamDecoder::finish() {
  if (needed_ == 0) return {};
  reset_sequence();
  std::string out;
  append_utf8(out, kReplacement);
  return out;
}

}  // namespace varnolt
