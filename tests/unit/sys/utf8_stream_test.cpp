/*
 * Checks a decoder that takes UTF-8 in chunks, holds back an unfinished character until the next
 * chunk, and gives U+FFFD for bytes that cannot form one. The table cases fix the output of each
 * decode call and then of finish, which must come last because it gives out what is still held
 * back. The other test feeds whole streams in two ways and compares the full texts.
 */
#include "sys/utf8_stream.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "support/screen_streams.hpp"

namespace varnolt {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct StreamCase {
  const char* name;
  std::vector<std::string> chunks;
  std::vector<std::string> decoded;  // per chunk, then what finish() gives
};

class Utf8Stream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(Utf8Stream, ReplacesMaximalSubpartsAndCarriesSplitCharacters) {
  const StreamCase& c = GetParam();
  Utf8StreamDecoder decoder;
  std::vector<std::string> got;
  for (const auto& chunk : c.chunks) got.push_back(decoder.decode(chunk));
  got.push_back(decoder.finish());
  EXPECT_EQ(got, c.decoded);
}

// Bytes that began a possible character share one U+FFFD: \xE2\x82 followed by "a" gives one. In
// \xED\xA0\x80 the second byte is already outside what \xED allows, so each of the three bytes
// gives its own. A lead byte held back is judged when the next chunk comes: \xE2 gives nothing,
// then "(" gives U+FFFD and "(".
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Stream,
    ::testing::Values(StreamCase{"ascii_and_valid",
                                 {"ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                                 {"ab\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", ""}},
                      StreamCase{"two_byte_split",
                                 {"a\xC3",
                                  "\xA9"
                                  "b"},
                                 {"a",
                                  "\xC3\xA9"
                                  "b",
                                  ""}},
                      StreamCase{
                          "four_byte_split_thrice", {"\xF0", "\x9F\x98", "\x80!"}, {"", "", "\xF0\x9F\x98\x80!", ""}},
                      StreamCase{"overlong_two_bytes", {"\xC0\xAF"}, {R + R, ""}},
                      StreamCase{"surrogate", {"\xED\xA0\x80"}, {R + R + R, ""}},
                      StreamCase{"overlong_four_bytes", {"\xF0\x80\x80"}, {R + R + R, ""}},
                      StreamCase{"above_max", {"\xF4\x90\x80\x80"}, {R + R + R + R, ""}},
                      StreamCase{"truncated_then_ascii",
                                 {"\xE2\x82"
                                  "a"},
                                 {R + "a", ""}},
                      StreamCase{"truncated_at_the_end", {"x\xE2\x82"}, {"x", R}},
                      StreamCase{"lone_continuation_and_ff",
                                 {"\x80\xFF"
                                  "z"},
                                 {R + R + "z", ""}},
                      StreamCase{"split_then_invalid_continuation", {"\xE2", "("}, {"", R + "(", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream cut anywhere decodes to the text it gives one byte at a time, where no run is ever
// long enough for the fast paths: over the recordings of real programs and random bytes full of
// controls and bad UTF-8.
TEST(Utf8StreamChunks, AStreamCutAnywhereDecodesAsItDoesByteByByte) {
  std::vector<std::pair<std::string, std::string>> streams;
  for (const std::string& name : testing::recording_names())
    streams.emplace_back(name, testing::read_recording(VARNOLT_SOURCE_DIR, name));
  static const std::string kPieces[] = {
      "\x1b[31m", "\r\n",         "\x01",         "\x7f",     "é",    "€",    "😀", "\xC3",
      "\xE2\x82", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC0\xAF", "\xFF", "\x80", "a",  std::string(40, 'x')};
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    // Seeded from the loop, so the number in a failing stream's name is enough to build it again.
    std::mt19937 rng(seed);
    std::string bytes;
    // The longest piece has 40 bytes, so a stream ends with 4000 to 4039 and may stop inside a
    // character.
    while (bytes.size() < 4000) {
      if (rng() % 3 == 0)
        bytes += static_cast<char>(rng() % 256);
      else
        bytes += kPieces[rng() % std::size(kPieces)];
    }
    streams.emplace_back("random bytes " + std::to_string(seed), bytes);
  }
  for (const auto& [name, stream] : streams) {
    // An empty stream would compare equal without testing anything.
    ASSERT_FALSE(stream.empty()) << name;
    Utf8StreamDecoder bytewise;
    std::string want;
    // decode_append adds to want while decode returns a string, so both ways of calling the
    // decoder are held to the same text.
    for (char c : stream) bytewise.decode_append(std::string_view(&c, 1), want);
    want += bytewise.finish();
    Utf8StreamDecoder chunked;
    std::string got;
    std::mt19937 rng(7);
    for (std::size_t at = 0; at < stream.size();) {
      // Gives 1 to 300 bytes, never 0, so the loop always moves on; the minimum keeps the last
      // chunk inside the stream.
      const std::size_t n = std::min<std::size_t>(stream.size() - at, 1 + rng() % 300);
      got += chunked.decode(std::string_view(stream.data() + at, n));
      at += n;
    }
    got += chunked.finish();
    EXPECT_EQ(got, want) << name;
  }
}

}  // namespace
}  // namespace varnolt
