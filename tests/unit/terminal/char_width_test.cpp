// The width table built at compile time gives, for every code point it covers, what the range
// tables it is built from say; above it char_width asks the range tables themselves.
#include "terminal/char_width.hpp"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

TEST(CharWidth, TheTableAgreesWithTheRangesAtEveryCodePoint) {
  int mismatches = 0;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (char_width(cp) != char_width_from_ranges(cp) && ++mismatches <= 5) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp) << ": table " << char_width(cp) << ", ranges "
                    << char_width_from_ranges(cp);
    }
  }
  EXPECT_EQ(mismatches, 0);
  // One of each width on both sides of the table's end.
  EXPECT_EQ(char_width(U'a'), 1);
  EXPECT_EQ(char_width(0x0301), 0);
  EXPECT_EQ(char_width(0x4E2D), 2);
  EXPECT_EQ(char_width(0x1F600), 2);
  EXPECT_EQ(char_width(0x1D167), 0);
  EXPECT_EQ(char_width(0x20000), 2);
  EXPECT_EQ(char_width(0xE0100), 0);
  EXPECT_EQ(char_width(0x10FFFD), 1);
}

}  // namespace
}  // namespace varnolt
