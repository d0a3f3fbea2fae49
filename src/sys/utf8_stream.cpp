#include "sys/utf8_stream.hpp"

#include "sys/utf8.hpp"

namespace varnolt {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

void Utf8StreamDecoder::emit(std::string& out, char32_t cp) { append_utf8(out, cp); }

std::string Utf8StreamDecoder::decode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + 4);
  for (std::size_t i = 0; i < bytes.size();) {
    if (needed_ == 0) {
      // Runs of ASCII, most of any terminal output, are copied at once.
      std::size_t end = i;
      while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) < 0x80) ++end;
      if (end > i) {
        out.append(bytes.data() + i, end - i);
        i = end;
        continue;
      }
    }
    auto b = static_cast<unsigned char>(bytes[i]);
    if (needed_ == 0) {
      ++i;
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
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
      continue;
    }
    ++i;
    lower_ = 0x80;
    upper_ = 0xBF;
    code_point_ = (code_point_ << 6) | (b & 0x3F);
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
  needed_ = seen_ = 0;
  code_point_ = 0;
  lower_ = 0x80;
  upper_ = 0xBF;
  std::string out;
  emit(out, kReplacement);
  return out;
}

}  // namespace varnolt
