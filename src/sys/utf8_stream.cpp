#include "sys/utf8_stream.hpp"

#include <array>
#include <cstdint>

#include "sys/utf8.hpp"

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

// The length of the well-formed character that starts at p when all of it lies within the n
// bytes there; 0 otherwise (ill-formed, or cut by the end of the chunk).
std::size_t whole_character(const unsigned char* p, std::size_t n) {
  auto within = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  unsigned char b = p[0];
  if (within(b, 0xC2, 0xDF)) return n >= 2 && within(p[1], 0x80, 0xBF) ? 2 : 0;
  if (within(b, 0xE0, 0xEF)) {
    unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b == 0xED ? 0x9F : 0xBF;
    return n >= 3 && within(p[1], lo, hi) && within(p[2], 0x80, 0xBF) ? 3 : 0;
  }
  if (within(b, 0xF0, 0xF4)) {
    unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
    return n >= 4 && within(p[1], lo, hi) && within(p[2], 0x80, 0xBF) && within(p[3], 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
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
  auto s = reinterpret_cast<const unsigned char*>(bytes.data());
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
      if (std::size_t len = whole_character(s + i, size - i)) {
        out.append(bytes.data() + i, len);
        i += len;
        continue;
      }
      unsigned char b = s[i++];
      if (b >= 0xC2 && b <= 0xDF) {
        needed_ = 1;
        code_point_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower_ = 0xA0;
        if (b == 0xED) upper_ = 0x9F;
        needed_ = 2;
        code_point_ = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower_ = 0x90;
        if (b == 0xF4) upper_ = 0x8F;
        needed_ = 3;
        code_point_ = b & 0x07;
      } else {
        append_utf8(out, kReplacement);
      }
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
