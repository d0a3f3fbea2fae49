// The screen-line helpers take byte-level shortcuts (blanks eight at a time, white space ruled
// out by a character's first bytes, rules passed eight characters at once, ASCII folded on the
// stack). Each is checked here against the plain rule it stands for, one code point or one
// character at a time, on seeded random lines built from the pieces real screens hold and the
// ones that sit next to the shortcuts' edges.
#include "mission/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <string_view>

#include "mission/detect.hpp"
#include "mission/screens/reader.hpp"

namespace varnolt {
namespace {

using mission::is_white_space;
using mission::last_code_point_start;
using mission::next_code_point;

std::string_view plain_trim_leading(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_white_space(next_code_point(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view plain_trim(std::string_view text) {
  text = plain_trim_leading(text);
  while (!text.empty()) {
    std::size_t start = last_code_point_start(text);
    std::size_t pos = start;
    if (!is_white_space(next_code_point(text, pos))) break;
    text = text.substr(0, start);
  }
  return text;
}

// Every box the release tables draw: rounded, light, heavy and double corners, tees, bars, rules.
constexpr std::array<std::string_view, 27> kFrameChars = {"─", "━", "│", "┃", "┌", "┐", "└", "┘", "├",
                                                          "┤", "┬", "┴", "┼", "═", "║", "╭", "╮", "╯",
                                                          "╰", "┏", "┓", "┗", "┛", "╔", "╗", "╚", "╝"};

// White space trimmed, then blanks and frame characters taken off one at a time, front and back,
// until neither end changes.
std::string_view plain_clean(std::string_view line) {
  line = plain_trim(line);
  for (bool changed = true; changed;) {
    changed = false;
    for (bool again = true; again && !line.empty();) {
      again = false;
      if (line.front() == ' ') {
        line.remove_prefix(1);
        again = true;
      }
      for (auto frame : kFrameChars)
        if (!again && line.starts_with(frame)) {
          line.remove_prefix(frame.size());
          again = true;
        }
      changed = changed || again;
    }
    for (bool again = true; again && !line.empty();) {
      again = false;
      if (line.back() == ' ') {
        line.remove_suffix(1);
        again = true;
      }
      for (auto frame : kFrameChars)
        if (!again && line.ends_with(frame)) {
          line.remove_suffix(frame.size());
          again = true;
        }
      changed = changed || again;
    }
  }
  return line;
}

std::size_t plain_blanks(std::string_view text, bool from_back) {
  std::size_t n = 0;
  while (n < text.size() && text[from_back ? text.size() - n - 1 : n] == ' ') ++n;
  return n;
}

// What screen lines are made of, the white space next to the byte shortcuts' edges (U+1680 and
// U+3000 beside E2, U+2000..U+205F and its neighbours U+200B and U+2060 that are no white
// space), runs of blanks around eight, characters that look like frames and are none, and bytes
// that are no UTF-8 on their own.
const std::vector<std::string> kPieces = {
    " ",      "   ",    "        ", "         ", "\t",     "\n",     "\r",     "\v",       "\f",
    "\u00A0", "\u0085", "\u1680",   "\u2000",    "\u2003", "\u200A", "\u200B", "\u2028",   "\u2029",
    "\u202F", "\u205F", "\u2060",   "\u3000",    "\u3001", "│",      "─",      "────────", "─────────",
    "╭",      "╮",      "╰",        "╯",         "┃",      "║",      "═",      "╔",        "┄",
    "●",      "❯",      ">",        "a",         "Z",      "1.",     "Do",     "?",        "é",
    "K",      "\u212A", "\u0130",   "\xE2",      "\x80",   "\xFF",   "\xC2"};

std::string random_line(std::mt19937& rng) {
  std::uniform_int_distribution<std::size_t> count(0, 14);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  std::string line;
  for (std::size_t n = count(rng); n > 0; --n) line += kPieces[piece(rng)];
  return line;
}

TEST(ScreenLineText, ShortcutsEqualThePlainRules) {
  std::mt19937 rng(20261216);
  for (int round = 0; round < 20000; ++round) {
    const std::string line = random_line(rng);
    SCOPED_TRACE(testing::PrintToString(line));
    ASSERT_EQ(mission::trim_leading_white_space(line), plain_trim_leading(line));
    ASSERT_EQ(mission::trim_white_space(line), plain_trim(line));
    ASSERT_EQ(screens::clean_screen_line(line), plain_clean(line));
    ASSERT_EQ(mission::count_blanks(line, false), plain_blanks(line, false));
    ASSERT_EQ(mission::count_blanks(line, true), plain_blanks(line, true));
    const std::string lower = mission::lower_unicode(line);
    ASSERT_EQ(mission::with_lower_case(line, [](std::string_view folded) { return std::string(folded); }), lower);
  }
}

// Folding on the stack stops at its buffer's size: a longer ASCII text goes the common way.
TEST(ScreenLineText, LongAsciiFoldsLikeShortAscii) {
  for (std::size_t size : {255u, 256u, 257u, 1000u}) {
    std::string text(size, 'Q');
    text.back() = 'X';
    EXPECT_EQ(mission::with_lower_case(text, [](std::string_view folded) { return std::string(folded); }),
              std::string(size - 1, 'q') + "x");
  }
}

}  // namespace
}  // namespace varnolt
