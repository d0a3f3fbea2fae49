// A seeded, bounded fuzz run of the screen: random bytes and random sequences with extreme
// parameters, the size changed between chunks. The screen must keep its cursor on the screen,
// its memory proportional to rows x cols, valid UTF-8 in its text, and come back to plain text
// after CAN and a reset, whatever came before.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/screen_streams.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {
namespace {

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

std::string extreme_number(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0:
      return "0";
    case 1:
      return "1";
    case 2:
      return "65535";
    case 3:
      return "99999999999999999999";
    case 4:
      return "";
    default:
      return std::to_string(rng() % 300);
  }
}

std::string random_chunk(std::mt19937& rng) {
  std::string out;
  int pieces = 1 + static_cast<int>(rng() % 12);
  for (int p = 0; p < pieces; ++p) {
    switch (rng() % 8) {
      case 0: {  // raw bytes, anything
        int n = static_cast<int>(rng() % 64);
        for (int i = 0; i < n; ++i) out += static_cast<char>(rng() % 256);
        break;
      }
      case 1:
      case 2: {  // a CSI with extreme parameters and any final
        out += "\x1b[";
        if (rng() % 3 == 0) out += "?>=<"[rng() % 4];
        int params = static_cast<int>(rng() % 5);
        if (rng() % 20 == 0) params = 200;
        for (int i = 0; i < params; ++i) out += extreme_number(rng) + (rng() % 8 ? ";" : ":");
        if (rng() % 6 == 0) out += static_cast<char>(0x20 + rng() % 16);
        out += static_cast<char>(0x40 + rng() % 63);
        break;
      }
      case 3: {  // a private mode, set or reset
        static constexpr int kModes[] = {1, 6, 7, 25, 47, 1000, 1047, 1048, 1049, 2004};
        out += "\x1b[?" + std::to_string(kModes[rng() % std::size(kModes)]) + (rng() % 2 ? "h" : "l");
        break;
      }
      case 4: {  // ESC with any final, charsets, DECALN, RIS
        static const char* kEsc[] = {
            "\x1b"
            "7",
            "\x1b"
            "8",
            "\x1b"
            "D",
            "\x1b"
            "E",
            "\x1b"
            "M",
            "\x1b"
            "H",
            "\x1b#8",
            "\x1b(0",
            "\x1b(B",
            "\x1b)0",
            "\x0e",
            "\x0f",
            "\x1b"
            "c"};
        out += kEsc[rng() % std::size(kEsc)];
        break;
      }
      case 5: {  // strings, left open or closed, long
        out += std::string("\x1b") + "]PX^_"[rng() % 5];
        out += std::string(rng() % 2000, 'z');
        if (rng() % 2) out += rng() % 2 ? "\x07" : "\x1b\\";
        break;
      }
      default:  // text with wide characters and marks
        out += testing::unicode_stream(static_cast<std::uint32_t>(rng()), 1 + rng() % 100);
        break;
    }
  }
  return out;
}

TEST(ScreenFuzz, SurvivesRandomInputWithinBounds) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    Screen screen(1 + static_cast<int>(rng() % 40), 1 + static_cast<int>(rng() % 120));
    for (int step = 0; step < 80; ++step) {
      if (rng() % 4 == 0) {
        // Sizes as the page sends them (u16), zero and the maximum included now and then.
        int rows = static_cast<int>(rng() % 50);
        int cols = static_cast<int>(rng() % 150);
        if (rng() % 40 == 0) rows = 65535;
        if (rng() % 40 == 0) cols = 65535;
        screen.resize(rows, cols);
      }
      screen.feed(random_chunk(rng));

      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      ASSERT_GE(screen.rows(), 1);
      ASSERT_GE(screen.cols(), 1);
      ASSERT_LE(screen.rows(), Screen::kMaxDimension);
      ASSERT_LE(screen.cols(), Screen::kMaxDimension);
      ASSERT_GE(screen.cursor_row(), 0);
      ASSERT_LT(screen.cursor_row(), screen.rows());
      ASSERT_GE(screen.cursor_col(), 0);
      ASSERT_LT(screen.cursor_col(), screen.cols());
      std::size_t cells = static_cast<std::size_t>(screen.rows()) * screen.cols();
      ASSERT_LE(screen.memory_bytes(), 256 * cells + 64 * 1024);
      std::string text = screen.visible_text();
      ASSERT_TRUE(valid_utf8(text));
      std::vector<std::string> lines = split_screen_lines(text);
      ASSERT_LE(lines.size(), static_cast<std::size_t>(screen.rows()));
      std::vector<std::string> direct = screen.visible_lines();
      trim_line_ends(direct);
      ASSERT_EQ(direct, lines);
    }
    // Whatever state the parser and the modes were left in, CAN and a reset bring back text.
    screen.feed(
        "\x18\x1b"
        "c ok");
    EXPECT_EQ(split_screen_lines(screen.visible_text()), std::vector<std::string>{" ok"}) << "seed " << seed;
  }
}

TEST(ScreenFuzz, HugeSizesAreCapped) {
  Screen screen(65535, 65535);
  EXPECT_EQ(screen.rows(), Screen::kMaxDimension);
  EXPECT_EQ(screen.cols(), Screen::kMaxDimension);
  screen.feed("\x1b[?1049h\x1b[65535;65535Hx");
  EXPECT_EQ(screen.cursor_row(), Screen::kMaxDimension - 1);
  // Both screens of the largest size stay within a bounded, proportional amount of memory.
  EXPECT_LE(screen.memory_bytes(), 32u * 1000 * 1000);
}

}  // namespace
}  // namespace varnolt
