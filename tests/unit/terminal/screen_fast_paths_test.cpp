// The screen takes whole characters and runs of text in one step, and the parser's byte machine
// takes everything one byte at a time: fed the same stream whole or byte by byte, a screen must
// end up the same. Its lines keep each row's text between reads: read after every chunk, they
// must equal the text built afresh. The streams mix wide characters, combining marks, cells
// overwritten half of a wide character, ill-formed and C1 forms, the line-drawing charset,
// insert mode, scrolling, regions and the alternate screen.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/screen_streams.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {
namespace {

std::string mixed_stream(std::uint32_t seed, int rows, int cols) {
  static const char* kPieces[] = {"\x1b[4h",
                                  "\x1b[4l",
                                  "\x1b(0",
                                  "\x1b(B",
                                  "\xC2\x85",
                                  "\xC2\x9F",
                                  "\xC2\xA0",
                                  "\xED\xA0\x80",
                                  "\xE4\xB8",
                                  "\xF0\x9F\x98",
                                  "\xFF",
                                  "\x1b[1;79H",
                                  "\xE4\xB8\xAD\xE4\xB8\xAD",
                                  "e\xCC\x81",
                                  "\x1b[2D\xE6\x96\x87"};
  std::mt19937 rng(seed);
  std::string stream = testing::random_stream(seed, 3000, rows, cols);
  std::string out;
  for (std::size_t at = 0; at < stream.size(); at += 1 + rng() % 60) {
    out += stream.substr(at, 60);
    out += kPieces[rng() % std::size(kPieces)];
  }
  return out;
}

TEST(ScreenFastPaths, WholeStreamsEqualByteByByte) {
  struct Size {
    int rows, cols;
  };
  for (Size size : {Size{24, 80}, Size{5, 12}, Size{3, 2}}) {
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
      std::string stream = mixed_stream(seed, size.rows, size.cols);
      Screen whole(size.rows, size.cols), bytes(size.rows, size.cols);
      whole.feed(stream);
      for (char b : stream) bytes.feed(std::string_view(&b, 1));
      SCOPED_TRACE("seed " + std::to_string(seed) + " at " + std::to_string(size.rows) + "x" +
                   std::to_string(size.cols));
      for (int r = 0; r < size.rows; ++r) {
        ASSERT_EQ(whole.row_text(r), bytes.row_text(r)) << "row " << r;
        ASSERT_EQ(whole.row_continued(r), bytes.row_continued(r)) << "row " << r;
      }
      ASSERT_EQ(whole.cursor_row(), bytes.cursor_row());
      ASSERT_EQ(whole.cursor_col(), bytes.cursor_col());
      ASSERT_EQ(whole.lines(), bytes.lines());
    }
  }
}

// Characters at the edges of well-formed UTF-8 (the shortest and longest of each length, overlong
// forms, surrogates, past U+10FFFF, continuation bytes missing or wrong, C1 controls), each
// followed by text and by a wide character, then again at the very end of a chunk: fed whole or
// byte by byte, the same screen.
TEST(ScreenFastPaths, CharactersAtTheEdgesOfUtf8EqualByteByByte) {
  static const char* kEdges[] = {
      "\xC2\x80",
      "\xC2\x9F",
      "\xC2\xA0",
      "\xDF\xBF",
      "\xC0\x80",
      "\xC1\xBF",
      "\xC2\x7F",
      "\xE0\xA0\x80",
      "\xE0\x9F\xBF",
      "\xE0\x80\x80",
      "\xED\x9F\xBF",
      "\xED\xA0\x80",
      "\xED\xBF\xBF",
      "\xEE\x80\x80",
      "\xEF\xBF\xBF",
      "\xE4\xB8\x41",
      "\xE4\x41\xAD",
      "\xF0\x90\x80\x80",
      "\xF0\x8F\xBF\xBF",
      "\xF4\x8F\xBF\xBF",
      "\xF4\x90\x80\x80",
      "\xF5\x80\x80\x80",
      "\xF0\x9F\x98\x41",
      "\xF0\x9F\x41\x80",
      "\xF8\x88\x80\x80",
      "\xFF",
      "\x80",
      "\xBF\xBF",
  };
  for (const char* edge : kEdges) {
    for (int cols : {80, 6}) {
      const std::string stream = std::string("a") + edge + "bc\xE4\xB8\xAD" + edge + "d\xE2\x94\x82" + edge;
      Screen whole(3, cols), bytes(3, cols), chunks(3, cols);
      whole.feed(stream);
      for (char b : stream) bytes.feed(std::string_view(&b, 1));
      for (std::size_t at = 0; at < stream.size(); at += 3) chunks.feed(std::string_view(stream).substr(at, 3));
      SCOPED_TRACE(testing::printable(edge) + " at " + std::to_string(cols) + " columns");
      for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(whole.row_text(r), bytes.row_text(r)) << "row " << r;
        EXPECT_EQ(chunks.row_text(r), bytes.row_text(r)) << "row " << r;
      }
      EXPECT_EQ(whole.cursor_col(), bytes.cursor_col());
      EXPECT_EQ(whole.cursor_row(), bytes.cursor_row());
    }
  }
}

TEST(ScreenFastPaths, LinesReadBetweenFeedsEqualTheTextBuiltAfresh) {
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    std::mt19937 rng(seed);
    int rows = 2 + static_cast<int>(rng() % 30), cols = 2 + static_cast<int>(rng() % 100);
    std::string stream = mixed_stream(seed, rows, cols);
    Screen screen(rows, cols);
    for (std::size_t at = 0; at < stream.size();) {
      std::size_t n = 1 + rng() % 200;
      screen.feed(std::string_view(stream).substr(at, n));
      at += n;
      if (rng() % 25 == 0) screen.resize(2 + static_cast<int>(rng() % 30), 2 + static_cast<int>(rng() % 100));
      ASSERT_EQ(screen.lines(), split_screen_lines(screen.visible_text())) << "seed " << seed << " at byte " << at;
    }
  }
}

}  // namespace
}  // namespace varnolt
