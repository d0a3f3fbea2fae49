/*
 * Decodes UTF-8 chunk by chunk and trims white space from text. The decoder is a small state
 * machine: a lead byte sets how many continuation bytes are needed and the range of the first one,
 * and later bytes fill the code point, across calls if necessary. After the last chunk, finish
 * must be called to flush an incomplete character, as the one-shot function does. Trimming uses a
 * separate, lenient reader that expects text already valid.
 */
#include "sys/utf8_text.hpp"

namespace varnolt {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point starting at text[i] (valid UTF-8 assumed; a stray byte reads as itself) and
// its length.
char32_t code_point_at(std::string_view text, std::size_t i, std::size_t& length) {
  auto b = static_cast<unsigned char>(text[i]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  if (i + extra >= text.size()) extra = 0;  // truncated: the lead byte alone
  // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three following
  // bytes.
  char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  length = static_cast<std::size_t>(extra) + 1;
  return cp;
}

}  // namespace

void Utf8StreamDecoder::emit(std::string& out, char32_t cp) { append_utf8(out, cp); }

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 4);
  for (std::size_t i = 0; i < bytes.size();) {
    auto b = static_cast<unsigned char>(bytes[i]);
    if (needed_ == 0) {
      ++i;
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed_ = 1;
        code_point_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        // Both bounds hold their defaults whenever no character is open, so only the special leads
        // change them. E0 below A0 would be overlong, and ED above 9F would be a surrogate.
        if (b == 0xE0) lower_ = 0xA0;
        if (b == 0xED) upper_ = 0x9F;
        needed_ = 2;
        code_point_ = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        // F0 below 90 would be overlong; F4 above 8F would pass U+10FFFF.
        if (b == 0xF0) lower_ = 0x90;
        if (b == 0xF4) upper_ = 0x8F;
        needed_ = 3;
        code_point_ = b & 0x07;
      } else {
        emit(out, kReplacement);
      }
      continue;
    }
    if (b < lower_ || b > upper_) {
      // The subpart so far is ill-formed: one replacement, and this byte starts afresh.
      needed_ = seen_ = 0;
      code_point_ = 0;
      lower_ = 0x80;
      upper_ = 0xBF;
      emit(out, kReplacement);
      // The index has not moved, so the byte is read again as a possible lead: E2 82 41 gives
      // U+FFFD and then A.
      continue;
    }
    ++i;
    // A narrowed range applies to the first continuation byte alone.
    lower_ = 0x80;
    upper_ = 0xBF;
    code_point_ = (code_point_ << 6) | (b & 0x3F);
    // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC and is written at the second
    // continuation byte.
    if (++seen_ == needed_) {
      emit(out, code_point_);
      needed_ = seen_ = 0;
      code_point_ = 0;
    }
  }
  return out;
}

std::string Utf8StreamDecoder::finish() {
  if (needed_ == 0) return {};
  // Clearing the state leaves the decoder ready for a new stream.
  needed_ = seen_ = 0;
  code_point_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
  std::string out;
  emit(out, kReplacement);
  return out;
}

std::string decode_utf8_lossy(std::string_view bytes) {
  Utf8StreamDecoder decoder;
  std::string out = decoder.decode(bytes);
  out += decoder.finish();
  return out;
}

bool is_unicode_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

std::string_view trim_unicode_space(std::string_view text) {
  // These starting values mean that no visible character has been seen; if that stays so, begin >=
  // end and the result is empty. In "  a b " begin is set once, to 2, and end moves on to 5, so
  // the inner space is kept.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = 1;
    char32_t cp = code_point_at(text, i, length);
    if (!is_unicode_space(cp)) {
      if (begin == text.size()) begin = i;
      end = i + length;
    }
    i += length;
  }
  if (begin >= end) return {};
  // The result is a view into the caller's text and is valid only as long as that text.
  return text.substr(begin, end - begin);
}

}  // namespace varnolt
