/*
 * Checks, repairs and converts text held as bytes. One sequence checker drives validation and
 * repair, and both trimming and lower-casing repair their input first so that later steps can rely
 * on well-formed characters. Lower-casing goes through UTF-16 because ICU's case mapping works on
 * it. Strict functions report bad input through their result, while the lossy ones put U+FFFD in
 * its place.
 */
#include "sys/utf8.hpp"

#include <unicode/ustring.h>

#include <cstdint>
#include <vector>

#include "sys/utf8_step.hpp"
#include "sys/white_space.hpp"

namespace varnolt {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid sequence at text[i], or 0 with `consumed` set to the length of the longest
// prefix that could have begun a valid sequence (replaced by one U+FFFD).
std::size_t valid_sequence(std::string_view text, std::size_t i, std::size_t& consumed) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char b0 = byte(i);
  consumed = 1;
  if (b0 < 0x80) return 1;
  const Utf8Lead lead = utf8_lead(b0);
  if (lead.need == 0) return 0;
  // Just the first continuation byte has a narrowed range, which shuts out overlong forms,
  // surrogates and values above U+10FFFF. For E2 82 41 the loop accepts 82, stops at 41 and leaves
  // consumed at 2, so the letter A is read afresh.
  for (std::size_t k = 1; k <= lead.need; ++k) {
    if (i + k >= text.size()) return 0;
    unsigned char l = k == 1 ? lead.low : 0x80, h = k == 1 ? lead.high : 0xBF;
    if (!utf8_within(byte(i + k), l, h)) return 0;
    consumed = k + 1;
  }
  return lead.need + 1;
}

// The code point of the well-formed character of len bytes at text[i].
char32_t decode_at(std::string_view text, std::size_t i, std::size_t len) {
  char32_t cp = 0xFFFD;
  utf8_whole(reinterpret_cast<const unsigned char*>(text.data()) + i, len, cp);
  return cp;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0, consumed = 0;
  while (i < bytes.size()) {
    std::size_t len = valid_sequence(bytes, i, consumed);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string make_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0, consumed = 0;
  while (i < bytes.size()) {
    std::size_t len = valid_sequence(bytes, i, consumed);
    if (len == 0) {
      out += kReplacement;
      // consumed is at least 1, so the loop advances on bad input too.
      i += consumed;
    } else {
      out.append(bytes.substr(i, len));
      i += len;
    }
  }
  return out;
}

std::string decode_utf16le(std::string_view bytes) {
  std::string out;
  // Integer division leaves out a final odd byte.
  std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * k])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * k + 1])) << 8);
  };
  for (std::size_t k = 0; k < units; ++k) {
    std::uint32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      std::uint32_t next = unit(k + 1);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        // The extra increment skips the low half.
        append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (next - 0xDC00));
        ++k;
        continue;
      }
    }
    // Reached by a low half with no high half before it, or a high half whose partner is absent or
    // wrong. In the latter case the next unit has not been consumed and is read by itself.
    if (u >= 0xD800 && u <= 0xDFFF) {
      out += kReplacement;
      continue;
    }
    append_utf8(out, u);
  }
  return out;
}

std::string trim_whitespace(std::string_view text) {
  std::string valid = make_valid_utf8(text);
  std::string_view v = valid;
  std::size_t begin = 0, end = v.size(), consumed = 0;
  while (begin < end) {
    // The text was repaired above, so the length is never 0 and the loop moves forward.
    std::size_t len = valid_sequence(v, begin, consumed);
    if (!is_white_space(decode_at(v, begin, len))) break;
    begin += len;
  }
  while (end > begin) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so that the last character
    // is decoded whole. The bound at begin keeps the scan within what the first loop left.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(v[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(v, start, end - start))) break;
    end = start;
  }
  return std::string(v.substr(begin, end - begin));
}

std::string unicode_lower(std::string_view text) {
  std::string valid = make_valid_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  int32_t wide_len = 0;
  // This call only measures. With no buffer it can report an overflow, and ICU functions do
  // nothing when handed a failed status, so the status is cleared before the real conversion.
  u_strFromUTF8(nullptr, 0, &wide_len, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> wide(static_cast<std::size_t>(wide_len) + 1);
  u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &wide_len, valid.data(),
                static_cast<int32_t>(valid.size()), &status);
  if (U_FAILURE(status)) return valid;

  // "" is ICU's root locale: no Turkish or Lithuanian rules whatever the user's locale.
  std::vector<UChar> lower(wide.size() * 3 + 1);
  status = U_ZERO_ERROR;
  int32_t lower_len =
      u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "", &status);
  // After an overflow the returned length is the size needed, so a second attempt with that much
  // room suffices.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lower.resize(static_cast<std::size_t>(lower_len) + 1);
    status = U_ZERO_ERROR;
    lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), wide.data(), wide_len, "", &status);
  }
  if (U_FAILURE(status)) return valid;

  // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
  // units, so three per unit is enough.
  std::string out(static_cast<std::size_t>(lower_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &status);
  if (U_FAILURE(status)) return valid;
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

std::optional<std::string> bytes_of_byte_text(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      bytes += static_cast<char>(b);
      continue;
    }
    // U+0080 to U+00FF are the two-byte sequences led by C2 and C3.
    if ((b != 0xC2 && b != 0xC3) || i + 1 >= text.size()) return std::nullopt;
    const auto next = static_cast<unsigned char>(text[++i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    // The lead's low two bits become the top two of the byte: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    bytes += static_cast<char>(((b & 0x03) << 6) | (next & 0x3F));
  }
  return bytes;
}

}  // namespace varnolt
