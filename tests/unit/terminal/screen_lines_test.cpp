// The screen's lines are encoded in one pass with their own UTF-8 writer; the visible text is
// built character by character with the general one. Both must give the same bytes.
#include "terminal/screen_lines.hpp"

#include <gtest/gtest.h>

#include <string>

#include "sys/utf8.hpp"
#include "terminal/char_width.hpp"
#include "terminal/screen.hpp"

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

// A cell keeps the bytes it shows: what was written comes back byte for byte, for characters of
// every length and block, written from a whole run, from a character split between feeds,
// translated by a character set, or repeated.
TEST(ScreenLines, CellsShowTheBytesTheyWereGiven) {
  for (char32_t block = 0; block < 0x10000 / 64; ++block) {
    char32_t cp = block << 6 | (block * 11 % 64);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0xD800 && cp < 0xE000) || char_width(cp) == 0) continue;
    std::string one;
    append_utf8(one, cp);
    Screen whole(1, 8), split(1, 8);
    whole.feed("a" + one + "b");
    split.feed("a" + one.substr(0, 1));
    split.feed(one.substr(1) + "b");
    EXPECT_EQ(whole.row_text(0), "a" + one + "b") << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(split.row_text(0), "a" + one + "b") << static_cast<std::uint32_t>(cp);
  }
  struct Case {
    const char* fed;
    const char* shown;
  };
  for (const Case& c :
       {Case{"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBDx", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBDx"},
        Case{"\x1b(0lqk\x1b(B", "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90"},
        Case{"\xC3\xA9\x1b[3b", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, Case{"\xE4\xB8\xAD\x1b[1Gx", "x"}}) {
    Screen screen(1, 10);
    screen.feed(c.fed);
    EXPECT_EQ(screen.row_text(0), c.shown) << testing::PrintToString(c.fed);
  }
}

}  // namespace
}  // namespace varnolt
