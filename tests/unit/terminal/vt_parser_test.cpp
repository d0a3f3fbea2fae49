// The parser on its own: what it hands to its handler for each kind of input, written as a
// compact trace (text runs, characters, controls, ESC and CSI sequences with their parts).
#include "terminal/vt_parser.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/screen_streams.hpp"

namespace varnolt {
namespace {

// Writes each action as a letter and its parts: T for a text run, U for a character and X for a
// control, both in decimal, E for an ESC sequence and C for a CSI sequence.
class TraceHandler : public VtHandler {
 public:
  std::string trace;

  // Text runs that follow each other are written as one, wherever the feeds cut them.
  void print_ascii(std::string_view run) override {
    // The new run goes in before the closing parenthesis: T(ab) followed by c becomes T(abc).
    // Without this, the trace would depend on where the input was cut.
    if (text_open_) {
      trace.insert(trace.size() - 1, run);
    } else {
      trace += "T(" + std::string(run) + ")";
    }
    text_open_ = true;
  }
  void print(char32_t cp) override { add("U(" + std::to_string(static_cast<unsigned>(cp)) + ")"); }
  void execute(unsigned char c) override { add("X(" + std::to_string(c) + ")"); }
  void esc_dispatch(const VtSequence& seq) override { add("E(" + describe(seq) + ")"); }
  void csi_dispatch(const VtSequence& seq) override { add("C(" + describe(seq) + ")"); }

 private:
  // True only while the last action was text. Every other action goes through add(), which clears
  // it, so text after a control opens a new T().
  bool text_open_ = false;

  void add(const std::string& action) {
    text_open_ = false;
    trace += action;
  }

  // The bar is always written, so no parameter, (|K), differs from an explicit or empty one,
  // (0|K). A prefix of 0 means there is none and is left out.
  static std::string describe(const VtSequence& seq) {
    std::string out;
    if (seq.prefix) out += seq.prefix;
    for (int i = 0; i < seq.param_count; ++i) {
      if (i) out += ',';
      out += std::to_string(seq.params[i]);
    }
    out += '|';
    for (int i = 0; i < seq.intermediate_count; ++i) out += seq.intermediates[i];
    out += seq.final;
    return out;
  }
};

struct Case {
  const char* name;
  std::string input;
  std::string want;
};

TEST(VtParser, HandsCompleteActionsToItsHandler) {
  // Some literals are split because a hexadecimal escape takes in every hex digit after it: \x1b
  // followed by 7 would be read as one escape. An ST shows up as E(|\) since it is an ESC sequence
  // itself, while a BEL that ends a string leaves no trace. Code point 65533 is U+FFFD: E2 82 cut
  // short gives one, F4 90 gives two because 90 cannot follow F4.
  const Case cases[] = {
      {"text and controls", "ab\r\ncd\x07", "T(ab)X(13)X(10)T(cd)X(7)"},
      {"CSI with parameters", "\x1b[12;34H", "C(12,34|H)"},
      {"empty parameters read as 0", "\x1b[;5;H", "C(0,5,0|H)"},
      {"no parameter at all", "\x1b[K", "C(|K)"},
      {"private marker", "\x1b[?1049h", "C(?1049|h)"},
      {"sub-parameters separate like parameters", "\x1b[38:2:1:2:3m", "C(38,2,1,2,3|m)"},
      {"intermediate", "\x1b[!p\x1b[2 q", "C(|!p)C(2| q)"},
      {"three intermediates drop the sequence", "\x1b[1$$$pz", "T(z)"},
      {"values saturate", "\x1b[9999999999A", "C(65535|A)"},
      {"parameters past 32 are dropped",
       "\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25;26;27;28;29;30;31;"
       "32;33;34m",
       "C(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32|m)"},
      {"a private marker after a parameter drops it", "\x1b[1?2hx", "T(x)"},
      {"controls inside a CSI run at once", "\x1b[1\r2H", "X(13)C(12|H)"},
      {"ESC restarts a sequence", "\x1b[12\x1b[3A", "C(3|A)"},
      {"CAN and SUB abort", "\x1b[12\x18x\x1b[3\x1ay", "T(xy)"},
      {"ESC sequences",
       "\x1b"
       "7\x1b(0\x1b#8",
       "E(|7)E(|(0)E(|#8)"},
      {"OSC ended by BEL or ST, content dropped",
       "\x1b]0;t\x07"
       "a\x1b]2;u\x1b\\b",
       "T(a)E(|\\)T(b)"},
      {"DCS, APC, PM and SOS content dropped", "\x1bP1$q\x1b\\\x1b_x\x1b\\\x1b^y\x1b\\\x1bXz\x1b\\.",
       "E(|\\)E(|\\)E(|\\)E(|\\)T(.)"},
      {"UTF-8 characters", "\xC3\xA9\xE2\x94\x80\xF0\x9F\x98\x80", "U(233)U(9472)U(128512)"},
      {"ill-formed UTF-8 gives U+FFFD per maximal part", "\xC0\xAF\xE2\x82x\xF4\x90",
       "U(65533)U(65533)U(65533)T(x)U(65533)U(65533)"},
      {"a character in a CSI ends it", "\x1b[1\xC3\xA9x", "T(x)"},
      {"DEL is ignored",
       "a\x7f"
       "b\x1b[\x7f"
       "1A",
       "T(ab)C(1|A)"},
  };
  for (const Case& c : cases) {
    // As one chunk and byte by byte: the same actions either way.
    for (bool bytewise : {false, true}) {
      // A new handler and parser for each way of feeding, so that nothing carries over from the
      // run before.
      TraceHandler handler;
      VtParser parser(handler);
      if (bytewise) {
        // The view covers a loop variable that is gone at the next byte, so whatever the parser
        // needs later must be in its own state.
        for (char b : c.input) parser.feed(std::string_view(&b, 1));
      } else {
        parser.feed(c.input);
      }
      EXPECT_EQ(handler.trace, c.want) << c.name << (bytewise ? " (byte by byte)" : "");
    }
  }
}

// Fed byte by byte, the parser takes none of its shortcuts (whole characters, CSI sequences
// within a chunk): the byte machine alone. Whole chunks of the same streams must give the same
// actions: recordings of real programs and random mixes of sequences, bad UTF-8 and C1 forms.
TEST(VtParser, ShortcutsActAsTheByteMachine) {
  std::vector<std::string> streams;
  for (const std::string& name : testing::recording_names())
    streams.push_back(testing::read_recording(VARNOLT_SOURCE_DIR, name));
  // Many pieces are incomplete, so chance decides what they form: E2 94 followed by 80 is one
  // character, followed by anything else it is ill-formed. ED A0 80 encodes a surrogate and F4 90
  // 80 80 lies above U+10FFFF; both are invalid UTF-8.
  static const std::string kPieces[] = {"\x1b[",
                                        "\x1b[?",
                                        "\x1b[>",
                                        "12",
                                        ";",
                                        ":",
                                        "m",
                                        "H",
                                        "$",
                                        " ",
                                        "q",
                                        "\x1b",
                                        "\x1b]0;t\x07",
                                        "\x18",
                                        "\r\n",
                                        "\x7f",
                                        "\xC2\x85",
                                        "\xC2\xA0",
                                        "\xC3\xA9",
                                        "\xE2\x94",
                                        "\x80",
                                        "\xED\xA0\x80",
                                        "\xF0\x9F\x98\x80",
                                        "\xF4\x90\x80\x80",
                                        "\xFF",
                                        "abc",
                                        "?",
                                        "<",
                                        "\x1bP1$q",
                                        "\x1b\\",
                                        "\x1b(0"};
  // The seeds are fixed and the standard defines the generator's output, so a failing stream comes
  // back the same on the next run.
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    std::string bytes;
    while (bytes.size() < 3000) bytes += kPieces[rng() % std::size(kPieces)];
    streams.push_back(bytes);
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    TraceHandler whole_trace, bytewise_trace;
    VtParser whole(whole_trace), bytewise(bytewise_trace);
    // Seeded with the stream's index, so the cuts can be repeated from the number in the failure
    // message.
    std::mt19937 rng(static_cast<std::uint32_t>(i));
    const std::string& stream = streams[i];
    for (std::size_t at = 0; at < stream.size();) {
      // Chunks are 1 to 500 bytes, less at the end of the stream. They are never empty, so the
      // loop always advances, and cuts can fall inside characters and sequences.
      std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 500);
      whole.feed(std::string_view(stream).substr(at, n));
      at += n;
    }
    for (char b : stream) bytewise.feed(std::string_view(&b, 1));
    EXPECT_EQ(whole_trace.trace, bytewise_trace.trace) << "stream " << i;
    // A stream may stop in the middle of a sequence, which the traces do not show; the states must
    // agree there too.
    EXPECT_EQ(whole.state(), bytewise.state()) << "stream " << i;
  }
}

TEST(VtParser, NamesTheStateItWaitsIn) {
  TraceHandler handler;
  VtParser parser(handler);
  struct Step {
    const char* bytes;
    VtParser::State state;
  };
  for (Step s : {Step{"\x1b", VtParser::State::escape}, Step{"[", VtParser::State::csi_entry},
                 Step{"1", VtParser::State::csi_param}, Step{" ", VtParser::State::csi_intermediate},
                 Step{"q", VtParser::State::ground}, Step{"\x1b]", VtParser::State::osc_string},
                 Step{"\x07\x1bP", VtParser::State::dcs_entry}, Step{"q", VtParser::State::dcs_passthrough},
                 Step{"\x1b\\\x1b_", VtParser::State::sos_pm_apc_string}, Step{"\x18", VtParser::State::ground}}) {
    parser.feed(s.bytes);
    EXPECT_EQ(parser.state(), s.state) << s.bytes;
  }
}

}  // namespace
}  // namespace varnolt
