// Screen behaviour as data: every file of tests/fixtures/screen holds cases that say "a screen of
// this size, fed these chunks, shows these lines". Each case is also replayed with its
// consecutive chunks joined into one and cut into single bytes, which must not change anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/screen_cases.hpp"
#include "terminal/screen.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {
namespace {

using testing::Case;
using testing::Step;

std::vector<Case> load_cases() {
  return testing::load_cases(std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/screen");
}

enum class Chunking { as_written, joined, bytes };

void run_case(const Case& c, Chunking chunking) {
  Screen screen(c.rows, c.cols);
  std::string pending;  // consecutive feeds, for the joined replay
  auto flush = [&] {
    screen.feed(pending);
    pending.clear();
  };
  for (const Step& step : c.steps) {
    std::string where = c.file + ":" + std::to_string(step.line_no) + " (" + c.name + ")";
    if (step.kind == Step::feed) {
      if (chunking == Chunking::as_written) {
        screen.feed(step.bytes);
      } else if (chunking == Chunking::bytes) {
        for (char b : step.bytes) screen.feed(std::string_view(&b, 1));
      } else {
        pending += step.bytes;
      }
      continue;
    }
    flush();
    switch (step.kind) {
      case Step::resize:
        screen.resize(step.a, step.b);
        break;
      case Step::lines: {
        EXPECT_EQ(split_screen_lines(screen.visible_text()), step.expected) << where;
        std::vector<std::string> direct = screen.visible_lines();  // what the registry reads
        trim_line_ends(direct);
        EXPECT_EQ(direct, step.expected) << where << " (visible_lines)";
        break;
      }
      case Step::text:
        EXPECT_EQ(screen.visible_text(), step.bytes) << where;
        break;
      case Step::cursor:
        EXPECT_EQ(screen.cursor_row(), step.a) << where << " cursor row";
        EXPECT_EQ(screen.cursor_col(), step.b) << where << " cursor column";
        break;
      case Step::alternate:
        EXPECT_EQ(screen.alternate_active(), step.a != 0) << where;
        break;
      case Step::feed:
        break;
    }
  }
}

TEST(ScreenFixtures, EveryCaseShowsWhatItExpects) {
  auto cases = load_cases();
  ASSERT_FALSE(cases.empty());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + " / " + c.name);
    ASSERT_GT(c.rows, 0) << "no size";
    bool checks = false;
    for (const Step& s : c.steps) checks |= s.kind != Step::feed && s.kind != Step::resize;
    EXPECT_TRUE(checks) << "a case that checks nothing";
    run_case(c, Chunking::as_written);
  }
}

TEST(ScreenFixtures, ChunkBoundariesChangeNothing) {
  for (const Case& c : load_cases()) {
    SCOPED_TRACE(c.file + " / " + c.name);
    run_case(c, Chunking::joined);
    run_case(c, Chunking::bytes);
  }
}

}  // namespace
}  // namespace varnolt
