#include "sys/utf8_stream.hpp"

#include <gtest/gtest.h>

#include <vector>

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

}  // namespace
}  // namespace varnolt
