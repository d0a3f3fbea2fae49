// The screen's lines are encoded in one pass with their own UTF-8 writer; the visible text is
// built character by character with the general one. Both must give the same bytes.
#include <gtest/gtest.h>

#include <string>

#include "sys/utf8.hpp"
#include "terminal/char_width.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {
namespace {

// Every block of 64 code points of the Basic Multilingual Plane, a different place in each, and
// characters beyond it: each shown alone, and all in one long row of mixed lengths.
TEST(ScreenLines, EncodeEveryBlockAsTheVisibleTextDoes) {
  std::string row;
  auto check = [](const std::string& text, int cols) {
    Screen screen(5, cols);
    screen.feed(text);
    EXPECT_EQ(screen.lines(), split_screen_lines(screen.visible_text())) << text;
  };
  for (char32_t block = 0; block < 0x10000 / 64; ++block) {
    char32_t cp = block << 6 | (block * 7 % 64);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp < 0xE000) || char_width(cp) == 0) continue;
    std::string one;
    append_utf8(one, cp);
    check("a" + one + "b", 8);
    row += one;
    row += static_cast<char>('a' + block % 26);
  }
  for (char32_t cp : {0x10000u, 0x1F600u, 0x20000u, 0x10FFFDu}) append_utf8(row, cp);
  check(row, Screen::kMaxDimension);  // wrapped over a few rows, read as one line
}

}  // namespace
}  // namespace varnolt
