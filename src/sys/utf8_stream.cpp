#include "sys/utf8_stream.hpp"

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

// Whether the 16 bytes at s are all ASCII.
inline bool ascii16(const unsigned char* s) {
#if defined(__SSE2__)
  return _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))) == 0;
#else
  std::uint64_t a = 0, b = 0;
  std::memcpy(&a, s, 8);
  std::memcpy(&b, s + 8, 8);
  return ((a | b) & 0x8080808080808080ULL) == 0;
#endif
}

// The length of the run at the start of s that is valid as it is: ASCII, sixteen bytes at a
// time where 16 are left, and whole well-formed characters.
[[gnu::flatten]] std::size_t valid_run(const unsigned char* s, std::size_t size) {
  std::size_t n = 0;
  while (n < size) {
    if (size - n >= 16 && ascii16(s + n)) {
      n += 16;
      continue;
    }
    if (s[n] < 0x80) {
      ++n;
      continue;
    }
    char32_t cp = 0;
    const int len = utf8_whole(s + n, size - n, cp);
    if (len == 0) break;
    n += static_cast<std::size_t>(len);
  }
  return n;
}

}  // namespace

void Utf8StreamDecoder::reset_sequence() {
  needed_ = seen_ = 0;
  code_point_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
}

void Utf8StreamDecoder::decode_append(std::string_view bytes, std::string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i < size;) {
    if (needed_ == 0) {
      // Valid runs, most of any terminal output, are copied at once.
      if (const std::size_t run = valid_run(s + i, size - i); run > 0) {
        out.append(bytes.data() + i, run);
        i += run;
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
  decode_append(bytes, out);
  return out;
}

std::string Utf8StreamDecoder::finish() {
  if (needed_ == 0) return {};
  reset_sequence();
  std::string out;
  append_utf8(out, kReplacement);
  return out;
}

}  // namespace varnolt
