#include "terminal/vt_parser.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "sys/utf8_step.hpp"

namespace varnolt {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kDel = 0x7F;
constexpr char32_t kReplacement = 0xFFFD;

bool is_c0(unsigned char b) { return b < 0x20; }
bool is_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }
bool is_digit(unsigned char b) { return b >= '0' && b <= '9'; }
bool is_private_marker(unsigned char b) { return b >= 0x3C && b <= 0x3F; }

// Where the printable ASCII (0x20..0x7E) that starts at p ends, sixteen bytes at a time.
const unsigned char* printable_ascii_end(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i below = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
  for (; end - p >= 16; p += 16) {
    // As signed bytes, those of 0x80 and more are negative: above 0x1F are 0x20..0x7F.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(v, del), _mm_cmpgt_epi8(v, below));
    const unsigned others = ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFF;
    if (others != 0) return p + __builtin_ctz(others);
  }
#endif
  while (p < end && *p >= 0x20 && *p < kDel) ++p;
  return p;
}

}  // namespace

void VtParser::reset() {
  state_ = State::ground;
  clear_sequence();
  utf8_need_ = 0;
}

// The byte machine handles everything; three shortcuts of the ground state give the same
// actions for what most output is made of: runs of printable ASCII, whole UTF-8 characters, and
// CSI sequences of parameters and a final byte that lie within the chunk.
void VtParser::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (state_ == State::ground && utf8_need_ == 0) {
      const auto* run = p;
      p = printable_ascii_end(p, end);
      if (p != run) {
        handler_.print_ascii(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
        if (p == end) break;
      }
      if (*p < 0x20 && *p != kEsc && *p != kCan && *p != kSub) {
        handler_.execute(*p++);  // what the ground state does with a control
        continue;
      }
      if (*p >= 0x80) {
        const std::size_t taken =
            handler_.print_utf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)));
        if (taken > 0) {
          p += taken;
          continue;
        }
      } else if (*p == kEsc && end - p > 2 && p[1] == '[') {
        if (const auto* after = csi_within(p + 2, end)) {
          p = after;
          continue;
        }
      }
    }
    byte(*p++);
  }
}

std::size_t VtHandler::print_utf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto start = p, end = p + bytes.size();
  while (p < end) {
    if (*p >= 0x80) {
      char32_t cp = 0;
      int len = utf8_whole(p, static_cast<std::size_t>(end - p), cp);
      if (len == 0) break;
      if (cp >= 0xA0) print(cp);  // C1 controls in their UTF-8 form are not acted on
      p += len;
      continue;
    }
    const unsigned char* run = p;
    while (p < end && *p >= 0x20 && *p < kDel && static_cast<std::size_t>(p - run) < kLongAsciiRun) ++p;
    if (static_cast<std::size_t>(p - run) == kLongAsciiRun || p == run) {
      p = run;  // a long run is left to print_ascii, anything else to the byte machine
      break;
    }
    print_ascii(std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)));
  }
  return static_cast<std::size_t>(p - start);
}

// The rest of a CSI after "ESC [": an optional private marker, parameters and a final byte, all
// before end, dispatched as the byte machine would; where it ends. Anything else is left to the
// byte machine (null).
const unsigned char* VtParser::csi_within(const unsigned char* start, const unsigned char* end) {
  const unsigned char* q = start;
  clear_sequence();
  if (is_private_marker(*q)) seq_.prefix = static_cast<char>(*q++);
  // The parameters as param_digit and param_separator take them, counted in locals: the count
  // in seq_ would be read back after every store of a value.
  int count = 0;  // begun, up to kMaxParams + 1 (the ones past the last are dropped)
  std::int32_t value = 0;
  for (; q < end; ++q) {
    const unsigned char c = *q;
    if (is_digit(c)) {
      if (count == 0) count = 1;
      value = std::min(value * 10 + (c - '0'), VtSequence::kMaxValue);
    } else if (c == ';' || c == ':') {
      if (count == 0) count = 1;
      if (count <= VtSequence::kMaxParams) seq_.params[count - 1] = value;
      count = std::min(count + 1, VtSequence::kMaxParams + 1);
      value = 0;
    } else {
      break;
    }
  }
  if (q == end || *q < 0x40 || *q > 0x7E) return nullptr;
  if (count >= 1 && count <= VtSequence::kMaxParams) seq_.params[count - 1] = value;
  seq_.param_count = static_cast<std::uint8_t>(count);
  dispatch_csi(*q);
  return q + 1;
}

void VtParser::clear_sequence() {
  // Only the counts: a parameter is zeroed when it starts, so no sequence pays for all 32.
  seq_.final = 0;
  seq_.prefix = 0;
  seq_.intermediate_count = 0;
  seq_.param_count = 0;
  too_many_intermediates_ = false;
}

void VtParser::collect(char c) {
  if (seq_.intermediate_count < 2) {
    seq_.intermediates[seq_.intermediate_count++] = c;
  } else {
    too_many_intermediates_ = true;
  }
}

void VtParser::param_digit(unsigned char b) {
  if (seq_.param_count == 0) {
    seq_.param_count = 1;
    seq_.params[0] = 0;
  }
  if (seq_.param_count > VtSequence::kMaxParams) return;  // parameters past the last are dropped
  std::int32_t& v = seq_.params[seq_.param_count - 1];
  v = v * 10 + (b - '0');
  if (v > VtSequence::kMaxValue) v = VtSequence::kMaxValue;
}

void VtParser::param_separator() {
  if (seq_.param_count == 0) {
    seq_.param_count = 1;
    seq_.params[0] = 0;
  }
  if (seq_.param_count <= VtSequence::kMaxParams) {
    ++seq_.param_count;
    if (seq_.param_count <= VtSequence::kMaxParams) seq_.params[seq_.param_count - 1] = 0;
  }
}

void VtParser::dispatch_csi(unsigned char final) {
  if (seq_.param_count > VtSequence::kMaxParams) seq_.param_count = VtSequence::kMaxParams;
  seq_.final = static_cast<char>(final);
  state_ = State::ground;
  if (!too_many_intermediates_) handler_.csi_dispatch(seq_);
}

void VtParser::utf8_error() {
  utf8_need_ = 0;
  if (state_ == State::ground) handler_.print(kReplacement);
}

void VtParser::code_point(char32_t cp) {
  if (cp < 0xA0) return;  // C1 controls in their UTF-8 form are not acted on
  switch (state_) {
    case State::ground:
      handler_.print(cp);
      return;
    case State::escape:
    case State::escape_intermediate:
    case State::csi_entry:
    case State::csi_param:
    case State::csi_intermediate:
    case State::csi_ignore:
      state_ = State::ground;  // a character cannot be part of a sequence: drop both
      return;
    default:
      return;  // inside a string: consumed
  }
}

// A byte of 0x80 or more: the next step of the UTF-8 character it starts or continues.
void VtParser::utf8_byte(unsigned char b) {
  if (utf8_need_ > 0) {
    if (b < utf8_low_ || b > utf8_high_) {
      utf8_error();
      utf8_byte(b);  // the byte may start a new character
      return;
    }
    utf8_cp_ = (utf8_cp_ << 6) | (b & 0x3F);
    utf8_low_ = 0x80;
    utf8_high_ = 0xBF;
    if (--utf8_need_ == 0) code_point(utf8_cp_);
    return;
  }
  const Utf8Lead lead = utf8_lead(b);
  if (lead.need == 0) {
    utf8_error();  // a stray continuation byte or a byte that never starts a character
    return;
  }
  utf8_need_ = lead.need;
  utf8_cp_ = lead.bits;
  utf8_low_ = lead.low;
  utf8_high_ = lead.high;
}

// A byte below 0x80: the transitions from anywhere, then the one of the current state.
void VtParser::byte(unsigned char b) {
  if (b >= 0x80) {
    utf8_byte(b);
    return;
  }
  if (utf8_need_ > 0) utf8_error();  // the character was cut short

  if (b == kCan || b == kSub) {
    state_ = State::ground;
    return;
  }
  if (b == kEsc) {
    clear_sequence();
    state_ = State::escape;
    return;
  }
  if (b == kDel) return;

  switch (state_) {
    case State::ground:
      return ground(b);
    case State::escape:
      return escape(b);
    case State::escape_intermediate:
      return escape_intermediate(b);
    case State::csi_entry:
      return csi_entry(b);
    case State::csi_param:
      return csi_param(b);
    case State::csi_intermediate:
      return csi_intermediate(b);
    case State::csi_ignore:
      return csi_ignore(b);
    case State::dcs_entry:
      return dcs_entry(b);
    case State::dcs_param:
      return dcs_param(b);
    case State::dcs_intermediate:
      return dcs_intermediate(b);
    case State::dcs_passthrough:
      return dcs_passthrough(b);
    case State::dcs_ignore:
      return dcs_ignore(b);
    case State::osc_string:
      return osc_string(b);
    case State::sos_pm_apc_string:
      return sos_pm_apc_string(b);
  }
}

// The states, each given a byte below 0x80 other than CAN, SUB, ESC and DEL.

void VtParser::ground(unsigned char b) {
  if (is_c0(b)) {
    handler_.execute(b);
  } else {
    char c = static_cast<char>(b);
    handler_.print_ascii(std::string_view(&c, 1));
  }
}

void VtParser::escape(unsigned char b) {
  if (is_c0(b)) {
    handler_.execute(b);
  } else if (is_intermediate(b)) {
    collect(static_cast<char>(b));
    state_ = State::escape_intermediate;
  } else if (b == '[') {
    clear_sequence();
    state_ = State::csi_entry;
  } else if (b == ']') {
    state_ = State::osc_string;
  } else if (b == 'P') {
    clear_sequence();
    state_ = State::dcs_entry;
  } else if (b == 'X' || b == '^' || b == '_') {
    state_ = State::sos_pm_apc_string;
  } else {
    seq_.final = static_cast<char>(b);
    state_ = State::ground;
    handler_.esc_dispatch(seq_);
  }
}

void VtParser::escape_intermediate(unsigned char b) {
  if (is_c0(b)) {
    handler_.execute(b);
  } else if (is_intermediate(b)) {
    collect(static_cast<char>(b));
  } else {
    seq_.final = static_cast<char>(b);
    state_ = State::ground;
    if (!too_many_intermediates_) handler_.esc_dispatch(seq_);
  }
}

// The first byte after CSI: a private marker is taken here only; otherwise as a parameter byte.
void VtParser::csi_entry(unsigned char b) {
  if (is_private_marker(b)) {
    seq_.prefix = static_cast<char>(b);
    state_ = State::csi_param;
    return;
  }
  csi_param(b);
}

void VtParser::csi_param(unsigned char b) {
  if (is_c0(b)) {
    handler_.execute(b);
  } else if (is_digit(b)) {
    param_digit(b);
    state_ = State::csi_param;
  } else if (b == ';' || b == ':') {
    param_separator();
    state_ = State::csi_param;
  } else if (is_private_marker(b)) {
    state_ = State::csi_ignore;  // a marker after the first byte
  } else if (is_intermediate(b)) {
    collect(static_cast<char>(b));
    state_ = State::csi_intermediate;
  } else {
    dispatch_csi(b);
  }
}

void VtParser::csi_intermediate(unsigned char b) {
  if (is_c0(b)) {
    handler_.execute(b);
  } else if (is_intermediate(b)) {
    collect(static_cast<char>(b));
  } else if (is_final(b)) {
    dispatch_csi(b);
  } else {
    state_ = State::csi_ignore;
  }
}

void VtParser::csi_ignore(unsigned char b) {
  if (is_c0(b)) {
    handler_.execute(b);
  } else if (is_final(b)) {
    state_ = State::ground;
  }
}

// The first byte after DCS: a private marker is taken here only; otherwise as a parameter byte.
void VtParser::dcs_entry(unsigned char b) {
  if (is_private_marker(b)) {
    state_ = State::dcs_param;
    return;
  }
  dcs_param(b);
}

void VtParser::dcs_param(unsigned char b) {
  if (is_c0(b)) return;
  if (is_digit(b) || b == ';') {
    state_ = State::dcs_param;
  } else if (b == ':' || is_private_marker(b)) {
    state_ = State::dcs_ignore;
  } else if (is_intermediate(b)) {
    state_ = State::dcs_intermediate;
  } else {
    state_ = State::dcs_passthrough;
  }
}

void VtParser::dcs_intermediate(unsigned char b) {
  if (is_c0(b) || is_intermediate(b)) return;
  state_ = is_final(b) ? State::dcs_passthrough : State::dcs_ignore;
}

// The strings' content is not used; each ends with ST (ESC \), CAN or SUB.
void VtParser::dcs_passthrough(unsigned char) {}
void VtParser::dcs_ignore(unsigned char) {}
void VtParser::sos_pm_apc_string(unsigned char) {}

void VtParser::osc_string(unsigned char b) {
  if (b == kBel) state_ = State::ground;  // xterm's BEL terminator
}

}  // namespace varnolt
