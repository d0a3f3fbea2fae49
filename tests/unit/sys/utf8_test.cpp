#include "sys/utf8.hpp"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

struct Bytes {
  std::string in;
  std::string out;
};

TEST(Utf8, InvalidSequencesAreReplacedAndDetected) {
  const Bytes cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"x\xE2\x82", "x\xEF\xBF\xBD"},                            // cut short: one replacement
      {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(make_valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

TEST(Utf8, Utf16LittleEndianDecoding) {
  using namespace std::string_literals;
  const Bytes cases[] = {
      {"U\0b\0"s, "Ub"},
      {"U\0b\0x"s, "Ub"},                                             // odd final byte dropped
      {"\xE9\0"s, "\xC3\xA9"},                                        // é
      {"\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},                      // a surrogate pair
      {"\x3D\xD8" "A\0"s, "\xEF\xBF\xBD" "A"},                        // high surrogate alone
      {"\x00\xDE"s, "\xEF\xBF\xBD"},                                  // low surrogate alone
      {"\xFF\xFE" "A\0"s, "\xEF\xBB\xBF" "A"},                        // a BOM is a character like any
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf16le(c.in), c.out);
}

TEST(Utf8, TrimRemovesUnicodeWhiteSpaceAtTheEndsOnly) {
  EXPECT_EQ(trim_whitespace(" \t\r\n a b \n"), "a b");
  EXPECT_EQ(trim_whitespace("\xC2\xA0x\xE3\x80\x80"), "x");  // no-break and ideographic spaces
  EXPECT_EQ(trim_whitespace("   "), "");
  EXPECT_EQ(trim_whitespace("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(trim_whitespace(std::string("\0a\0", 3)), std::string("\0a\0", 3));  // NUL is no space
}

TEST(Utf8, LowerCaseIsFullAndLocaleFree) {
  EXPECT_EQ(unicode_lower("ABC"), "abc");
  EXPECT_EQ(unicode_lower("\xC3\x89t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");              // Été
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");                                // İ
  EXPECT_EQ(unicode_lower("I"), "i");                                               // not dotless
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ: final ς
  EXPECT_EQ(unicode_lower("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace varnolt
