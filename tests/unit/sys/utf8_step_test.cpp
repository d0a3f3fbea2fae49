#include "sys/utf8_step.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sys/white_space.hpp"

namespace varnolt {
namespace {

struct WholeCase {
  std::string bytes;
  int length;  // 0: ill-formed or cut short
  char32_t cp;
};

int whole(const std::string& bytes, char32_t& cp) {
  return utf8_whole(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), cp);
}

TEST(Utf8Step, WholeCharacterTable) {
  const WholeCase cases[] = {
      {"A", 1, U'A'},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xED\x9F\xBF", 3, 0xD7FF},
      {"\xEE\x80\x80", 3, 0xE000},
      {"\xEF\xBF\xBD", 3, 0xFFFD},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xC3\xA9rest", 2, 0xE9},  // only the first character is read
      {"\x80", 0, 0},             // a stray continuation byte
      {"\xBF", 0, 0},
      {"\xC0\x80", 0, 0},  // overlong
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},      // overlong three-byte form
      {"\xED\xA0\x80", 0, 0},      // a surrogate
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      {"\xC3", 0, 0},  // cut short
      {"\xE2\x82", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
      {"\xC3\x41", 0, 0},  // a continuation byte missing
      {"\xE2\x28\xA1", 0, 0},
      {"\xF0\x9F\x28\x80", 0, 0},
      {"\xF0\x9F\x98\x28", 0, 0},
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(whole(c.bytes, cp), c.length) << testing::PrintToString(c.bytes);
    EXPECT_EQ(cp, c.cp) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Step, LeadByteTable) {
  struct LeadCase {
    unsigned char byte;
    int need;
    unsigned char low, high;
    char32_t bits;
  };
  const LeadCase cases[] = {
      {0x80, 0, 0x80, 0xBF, 0},    {0xBF, 0, 0x80, 0xBF, 0},    {0xC0, 0, 0x80, 0xBF, 0}, {0xC1, 0, 0x80, 0xBF, 0},
      {0xC2, 1, 0x80, 0xBF, 0x02}, {0xDF, 1, 0x80, 0xBF, 0x1F}, {0xE0, 2, 0xA0, 0xBF, 0}, {0xE1, 2, 0x80, 0xBF, 0x01},
      {0xED, 2, 0x80, 0x9F, 0x0D}, {0xEF, 2, 0x80, 0xBF, 0x0F}, {0xF0, 3, 0x90, 0xBF, 0}, {0xF3, 3, 0x80, 0xBF, 0x03},
      {0xF4, 3, 0x80, 0x8F, 0x04}, {0xF5, 0, 0x80, 0xBF, 0},    {0xFF, 0, 0x80, 0xBF, 0},
  };
  for (const auto& c : cases) {
    const Utf8Lead lead = utf8_lead(c.byte);
    EXPECT_EQ(lead.need, c.need) << int(c.byte);
    EXPECT_EQ(lead.low, c.low) << int(c.byte);
    EXPECT_EQ(lead.high, c.high) << int(c.byte);
    EXPECT_EQ(lead.bits, c.bits) << int(c.byte);
  }
}

// Every two-byte string agrees with the lead table: whole when the lead needs one continuation
// byte and the second lies in the lead's range.
TEST(Utf8Step, WholeAgreesWithLeadForEveryTwoBytes) {
  for (int a = 0x80; a < 0x100; ++a) {
    const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(a));
    for (int b = 0; b < 0x100; ++b) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b)};
      char32_t cp = 0;
      const int expected = lead.need == 1 && b >= lead.low && b <= lead.high ? 2 : 0;
      EXPECT_EQ(utf8_whole(bytes, 2, cp), expected) << a << " " << b;
      if (expected) {
        EXPECT_EQ(cp, (lead.bits << 6) | (b & 0x3F));
      }
    }
  }
}

// Trimming decodes the end of a text with the same step: an overlong form of a space or a tab is
// invalid UTF-8 and kept as it is, while real white space is removed.
TEST(Utf8Step, TrimmingKeepsOverlongWhiteSpace) {
  EXPECT_EQ(trim_end_white_space("a\xC0\xA0"), "a\xC0\xA0");
  EXPECT_EQ(trim_end_white_space("a\xE0\x80\x89"), "a\xE0\x80\x89");
  EXPECT_EQ(trim_end_white_space("a\xC2\xA0 \xE3\x80\x80"), "a");
  EXPECT_FALSE(is_blank("\xC0\xA0"));
}

}  // namespace
}  // namespace varnolt
