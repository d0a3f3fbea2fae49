#include "sys/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <vector>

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
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong NUL
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"x\xE2\x82", "x\xEF\xBF\xBD"},                                            // cut short: one replacement
      {"\xE2\x82"
       "A",
       "\xEF\xBF\xBD"
       "A"},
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
      {"U\0b\0x"s, "Ub"},                         // odd final byte dropped
      {"\xE9\0"s, "\xC3\xA9"},                    // é
      {"\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},  // a surrogate pair
      {"\x3D\xD8"
       "A\0"s,
       "\xEF\xBF\xBD"
       "A"},                          // high surrogate alone
      {"\x00\xDE"s, "\xEF\xBF\xBD"},  // low surrogate alone
      {"\xFF\xFE"
       "A\0"s,
       "\xEF\xBB\xBF"
       "A"},  // a BOM is a character like any
  };
  for (const auto& c : cases) EXPECT_EQ(decode_utf16le(c.in), c.out);
}

TEST(Utf8, ByteTextGivesOneByteACharacterUpToU00FF) {
  using namespace std::string_literals;
  const Bytes cases[] = {
      {"\x1B[M !!", "\x1B[M !!"},
      {"\x1B[M\xC3\xA0\xC2\x80\xC3\xBF"s, "\x1B[M\xE0\x80\xFF"s},  // U+00E0, U+0080, U+00FF
      {"\0a"s, "\0a"s},
  };
  for (const auto& c : cases) EXPECT_EQ(bytes_of_byte_text(c.in), c.out);
  for (const char* refused : {"\xC4\x80", "\xE2\x82\xAC", "\xC3",
                              "\xC3"
                              "A",
                              "\xFF", "\xC0\x80"})
    EXPECT_EQ(bytes_of_byte_text(refused), std::nullopt) << refused;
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
  EXPECT_EQ(unicode_lower("\xC3\x89t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");                // Été
  EXPECT_EQ(unicode_lower("\xC4\xB0"), "i\xCC\x87");                                 // İ
  EXPECT_EQ(unicode_lower("I"), "i");                                                // not dotless
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91\xCE\xA3"), "\xCF\x83\xCE\xB1\xCF\x82");  // ΣΑΣ: final ς
  EXPECT_EQ(unicode_lower("a\xFF"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace varnolt

namespace varnolt {
namespace {

// Seeded, bounded runs over random bytes: the decoders never produce invalid UTF-8, leave valid
// text alone, and decode UTF-16 as ICU does with U+FFFD for what cannot be decoded.
TEST(Utf8Fuzz, RandomBytes) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(rng() % 40, '\0');
    // Mostly bytes that make sequences: leads, continuations, surrogate halves.
    const unsigned char pool[] = {0x00, 0x41, 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xE0,
                                  0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xD8, 0xDC};
    for (auto& b : bytes) b = static_cast<char>(rng() % 2 ? pool[rng() % sizeof pool] : rng() % 256);

    std::string fixed = make_valid_utf8(bytes);
    ASSERT_TRUE(is_valid_utf8(fixed));
    EXPECT_EQ(make_valid_utf8(fixed), fixed);
    if (is_valid_utf8(bytes)) {
      EXPECT_EQ(fixed, bytes);
    }
    EXPECT_TRUE(is_valid_utf8(unicode_lower(bytes)));
    EXPECT_TRUE(is_valid_utf8(trim_whitespace(bytes)));

    std::vector<UChar> units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
      units.push_back(
          static_cast<UChar>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    std::string oracle(units.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(oracle.data(), static_cast<int32_t>(oracle.size()), &length, units.data(),
                       static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    oracle.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(decode_utf16le(bytes), oracle);
  }
}

}  // namespace
}  // namespace varnolt
