#include "sys/utf8_stream.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// How many of the 16 bytes at s, from the first on, are ASCII that a JSON
// string carries as it is.
inline std::size_t plain_ascii_prefix16(const unsigned char* s) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // Signed compare: bytes of 0x80 and more are negative, so below ' ' catches them too.
  const __m128i special =
      _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                   _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
  const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
  return mask == 0 ? 16 : static_cast<std::size_t>(__builtin_ctz(mask));
#else
  std::size_t n = 0;
  while (n < 16 && kJsonClasses[s[n]] == kCopy) ++n;
  return n;
#endif
}

// The length of the run at the start of s that a JSON string carries as it is: ASCII that needs
// no escape and whole well-formed characters; ASCII sixteen bytes at a time where 16 are left.
[[gnu::flatten]] std::size_t plain_json_run(const unsigned char* s, std::size_t size) {
  std::size_t n = 0;
  while (n < size) {
    if (size - n >= 16) {
      const std::size_t plain = plain_ascii_prefix16(s + n);
      n += plain;
      if (plain == 16) continue;
    }
    const std::uint8_t cls = kJsonClasses[s[n]];
    if (cls == kCopy) {
      ++n;
      continue;
    }
    if (cls == kEscape) break;
    char32_t cp = 0;
    const int len = utf8_whole(s + n, size - n, cp);
    if (len == 0) break;
    n += static_cast<std::size_t>(len);
  }
  return n;
}

// Plain text goes to a string as it grows.
struct StringOut {
  std::string& out;
  void append(const char* p, std::size_t n) { out.append(p, n); }
  void code_point(char32_t cp) { append_utf8(out, cp); }
  void escape(unsigned char) {}  // plain text has no byte to escape
};

// JSON text goes through a cursor into room made beforehand for the worst case (an escape is
// six bytes; a replacement, three, may come first), without a check per byte.
struct CursorOut {
  char* at;
  void append(const char* p, std::size_t n) {
    std::memcpy(at, p, n);
    at += n;
  }
  // Only for a replacement or a character carried over from the chunk before: rare enough to
  // go through the one encoder.
  void code_point(char32_t cp) {
    std::string encoded;
    append_utf8(encoded, cp);
    append(encoded.data(), encoded.size());
  }
  void escape(unsigned char b) {
    static constexpr char kHex[] = "0123456789abcdef";
    char* o = at;
    o[0] = '\\';
    switch (b) {
      case '"':
        o[1] = '"';
        at += 2;
        return;
      case '\\':
        o[1] = '\\';
        at += 2;
        return;
      case '\b':
        o[1] = 'b';
        at += 2;
        return;
      case '\t':
        o[1] = 't';
        at += 2;
        return;
      case '\n':
        o[1] = 'n';
        at += 2;
        return;
      case '\f':
        o[1] = 'f';
        at += 2;
        return;
      case '\r':
        o[1] = 'r';
        at += 2;
        return;
      default:
        o[1] = 'u';
        o[2] = '0';
        o[3] = '0';
        o[4] = kHex[b >> 4];
        o[5] = kHex[b & 0xF];
        at += 6;
    }
  }
};

// The most JSON text n bytes become: six per escaped byte, and one replacement of three before
// the first byte for a character left incomplete by the chunk before.
constexpr std::size_t json_room(std::size_t n) { return 6 * n + 8; }

}  // namespace

void Utf8StreamDecoder::reset_sequence() {
  needed_ = seen_ = 0;
  code_point_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

template <bool kJson, class Out>
void Utf8StreamDecoder::decode_into(std::string_view bytes, Out& out) {
  const auto& classes = kJson ? kJsonClasses : kPlainClasses;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    if (needed_ == 0) {
      // Runs that need nothing, most of any terminal output, are copied at once; in JSON text
      // the whole characters within them too.
      std::size_t end = i;
      if constexpr (kJson) {
        end += plain_json_run(s + i, size - i);
      } else {
        while (end < size && classes[s[end]] == kCopy) ++end;
      }
      if (end > i) {
        out.append(bytes.data() + i, end - i);
        i = end;
        continue;
      }
      if (classes[s[i]] == kEscape) {
        out.escape(s[i++]);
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
        out.code_point(kReplacement);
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
      out.code_point(kReplacement);
      continue;
    }
    ++i;
    lower_ = 0x80;
    upper_ = 0xBF;
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    if (++seen_ == needed_) {
      out.code_point(code_point_);
      reset_sequence();
    }
  }
}

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 4);
  StringOut writer{out};
  decode_into<false>(bytes, writer);
  return out;
}

void Utf8StreamDecoder::decode_json_into(std::string_view bytes, std::string& out) {
  // The string is not to be read while it is overwritten: its length is taken before.
  const std::size_t kept = out.size();
  out.resize_and_overwrite(kept + json_room(bytes.size()), [&](char* data, std::size_t) {
    CursorOut writer{data + kept};
    decode_into<true>(bytes, writer);
    return static_cast<std::size_t>(writer.at - data);
  });
}

std::string Utf8StreamDecoder::finish() {
  if (needed_ == 0) return {};
  reset_sequence();
  std::string out;
  append_utf8(out, kReplacement);
  return out;
}

}  // namespace varnolt
