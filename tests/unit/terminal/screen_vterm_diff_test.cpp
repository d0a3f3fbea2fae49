// The screen against libvterm, fed the same streams in the same chunks: after every chunk every
// row's text and the cursor must agree. Our screen additionally gets each chunk cut once more at
// a random byte, which may fall inside a character.
#include <gtest/gtest.h>

#include <random>

#include "support/screen_streams.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"
#include "vterm_oracle.hpp"

namespace varnolt {
namespace {

#ifdef VARNOLT_HAVE_VTERM

// Feeds the stream to both and compares after each chunk; the first difference fails the test.
void compare(const std::string& name, const std::string& stream, int rows, int cols, std::size_t mean_chunk,
             std::uint32_t seed) {
  Screen ours(rows, cols);
  testing::VtermOracle reference(rows, cols);
  std::mt19937 rng(seed);
  std::size_t start = 0;
  for (std::size_t cut : testing::boundary_cuts(stream, mean_chunk, seed)) {
    std::string_view chunk(stream.data() + start, cut - start);
    reference.feed(chunk);
    std::size_t split = rng() % (chunk.size() + 1);
    ours.feed(chunk.substr(0, split));
    ours.feed(chunk.substr(split));
    for (int r = 0; r < rows; ++r) {
      std::string want = reference.row_text(r);
      std::string got = ours.row_text(r);
      if (want != got) {
        ADD_FAILURE() << name << " at " << rows << "x" << cols << ", bytes " << start << ".." << cut << ", row " << r
                      << "\n  libvterm: [" << want << "]\n  ours:     [" << got
                      << "]\n  chunk: " << testing::printable(chunk);
        return;
      }
    }
    // The lines mission control reads: libvterm's rows, joined where our rows wrapped (the
    // flags themselves are checked against @xterm/headless), split and trimmed.
    std::string joined;
    for (int r = 0; r < rows; ++r) {
      if (r > 0 && !ours.row_continued(r)) joined += '\n';
      joined += reference.row_text(r);
    }
    while (!joined.empty() && joined.back() == '\n') joined.pop_back();
    if (ours.lines() != split_screen_lines(joined)) {
      ADD_FAILURE() << name << " at " << rows << "x" << cols << ", bytes " << start << ".." << cut
                    << ": lines differ from libvterm's rows\n  chunk: " << testing::printable(chunk);
      return;
    }
    if (reference.cursor_row() != ours.cursor_row() || reference.cursor_col() != ours.cursor_col()) {
      ADD_FAILURE() << name << " at " << rows << "x" << cols << ", bytes " << start << ".." << cut
                    << ": cursor libvterm " << reference.cursor_row() << "," << reference.cursor_col() << " ours "
                    << ours.cursor_row() << "," << ours.cursor_col() << "\n  chunk: " << testing::printable(chunk);
      return;
    }
    start = cut;
  }
}

TEST(ScreenAgainstLibvterm, RecordingsOfRealPrograms) {
  for (const std::string& name : testing::recording_names()) {
    std::string stream = testing::read_recording(VARNOLT_SOURCE_DIR, name);
    ASSERT_FALSE(stream.empty()) << name;
    compare(name, stream, 24, 80, 700, 1);
    compare(name, stream, 50, 200, 700, 2);
  }
}

TEST(ScreenAgainstLibvterm, SeededRandomMixes) {
  struct Size {
    int rows, cols;
  };
  for (Size size : {Size{24, 80}, Size{5, 12}, Size{1, 7}, Size{50, 200}}) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
      std::string stream = testing::random_stream(seed, 6000, size.rows, size.cols, testing::StreamFlavour::libvterm);
      compare("random seed " + std::to_string(seed), stream, size.rows, size.cols, 40, seed);
    }
  }
}

#else
TEST(ScreenAgainstLibvterm, NeedsLibvterm) { GTEST_SKIP() << "libvterm-dev is not installed"; }
#endif

}  // namespace
}  // namespace varnolt
