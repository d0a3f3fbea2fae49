// The byte-level parser of terminal output: UTF-8 decoding and the DEC/ANSI escape-sequence state
// machine (the states of vt100.net's "A parser for DEC's ANSI-compatible video terminals"). It
// keeps its state between feeds, so a character or sequence split across chunks continues where
// it stopped, and hands complete actions to a VtHandler. Strings (OSC, DCS, SOS/PM/APC) are
// consumed and dropped without being stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varnolt {

// One complete escape or control sequence: ESC [intermediates] final, or
// CSI [prefix] [params] [intermediates] final.
struct VtSequence {
  static constexpr int kMaxParams = 32;
  static constexpr std::int32_t kMaxValue = 65535;  // larger values saturate

  char final = 0;
  char prefix = 0;  // private marker of a CSI: '?', '>', '<' or '='; 0 when none
  char intermediates[2] = {0, 0};
  std::uint8_t intermediate_count = 0;
  std::uint8_t param_count = 0;
  std::int32_t params[kMaxParams] = {};

  // The i-th parameter, or `fallback` when it is missing or 0 (the usual ECMA-48 default).
  std::int32_t param(int i, std::int32_t fallback) const {
    return i < param_count && params[i] != 0 ? params[i] : fallback;
  }
  char intermediate() const { return intermediate_count == 1 ? intermediates[0] : '\0'; }
};

class VtHandler {
 public:
  virtual ~VtHandler() = default;
  // A run of printable ASCII (0x20..0x7E), the fast path of plain text.
  virtual void print_ascii(std::string_view run) = 0;
  // One printable character outside ASCII (U+FFFD for ill-formed UTF-8).
  virtual void print(char32_t cp) = 0;
  // Printable text at the start of `bytes`, which starts with a byte of 0x80 or more: whole
  // well-formed UTF-8 characters mixed with runs of printable ASCII, handed over together so
  // that a screen can decode and write them in one loop. Takes as much as it handles and returns
  // how many bytes that was (0 when none), never a control, ESC, DEL, nor an ill-formed or
  // cut-short character, which are the parser's; this one stops before an ASCII run of
  // kLongAsciiRun or more, left to print_ascii. A C1 control in its UTF-8 form is taken and not
  // acted on. The same as print_ascii or print for each character, which is what this one does.
  static constexpr std::size_t kLongAsciiRun = 8;
  virtual std::size_t print_utf8(std::string_view bytes);
  // A C0 control character other than ESC, CAN and SUB.
  virtual void execute(unsigned char control) = 0;
  virtual void esc_dispatch(const VtSequence& seq) = 0;
  virtual void csi_dispatch(const VtSequence& seq) = 0;
};

class VtParser {
 public:
  enum class State : std::uint8_t {
    ground,
    escape,
    escape_intermediate,
    csi_entry,
    csi_param,
    csi_intermediate,
    csi_ignore,
    dcs_entry,
    dcs_param,
    dcs_intermediate,
    dcs_passthrough,
    dcs_ignore,
    osc_string,
    sos_pm_apc_string,
  };

  explicit VtParser(VtHandler& handler) : handler_(handler) {}

  void feed(std::string_view bytes);
  void reset();
  State state() const { return state_; }

 private:
  void byte(unsigned char b);
  void utf8_byte(unsigned char b);
  // One function per state of the machine.
  void ground(unsigned char b);
  void escape(unsigned char b);
  void escape_intermediate(unsigned char b);
  void csi_entry(unsigned char b);
  void csi_param(unsigned char b);
  void csi_intermediate(unsigned char b);
  void csi_ignore(unsigned char b);
  void dcs_entry(unsigned char b);
  void dcs_param(unsigned char b);
  void dcs_intermediate(unsigned char b);
  void dcs_passthrough(unsigned char b);
  void dcs_ignore(unsigned char b);
  void osc_string(unsigned char b);
  void sos_pm_apc_string(unsigned char b);
  const unsigned char* csi_within(const unsigned char* start, const unsigned char* end);
  void code_point(char32_t cp);  // a decoded character of 0x80 or more
  void utf8_error();
  void clear_sequence();
  void collect(char c);
  void param_digit(unsigned char b);
  void param_separator();
  void dispatch_csi(unsigned char final);

  VtHandler& handler_;
  State state_ = State::ground;
  VtSequence seq_;
  bool too_many_intermediates_ = false;
  // UTF-8 decoding in progress: the bytes still expected and the bounds of the next one.
  std::uint8_t utf8_need_ = 0;
  char32_t utf8_cp_ = 0;
  unsigned char utf8_low_ = 0x80;
  unsigned char utf8_high_ = 0xBF;
};

}  // namespace varnolt
