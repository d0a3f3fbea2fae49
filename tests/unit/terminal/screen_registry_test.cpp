#include "terminal/screen_registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "sys/white_space.hpp"
#include "terminal/screen_lines.hpp"

namespace varnolt {
namespace {

using Lines = std::vector<std::string>;

TEST(ScreenRegistry, ZeroSizeRegistersAOneByOneScreen) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 0, 0);
  reg.feed("s", "ab");
  // Autowrap on a single cell: each character replaces the one before.
  EXPECT_EQ(reg.lines("s"), Lines{"b"});
}

TEST(ScreenRegistry, UnknownIdsGiveNothingAndCreateNothing) {
  ScreenRegistry reg;
  reg.feed("ghost", "text");
  reg.resize("ghost", 10, 10);
  reg.remove("ghost");
  EXPECT_TRUE(reg.lines("ghost").empty());
  EXPECT_TRUE(reg.tail("ghost", 3).empty());
  EXPECT_FALSE(reg.meta("ghost").has_value());
  EXPECT_FALSE(reg.idle_for("ghost").has_value());
  EXPECT_TRUE(reg.ids().empty());
}

TEST(ScreenRegistry, MetaKeepsProviderAndFolderAsGiven) {
  ScreenRegistry reg;
  reg.register_screen("a", "not-a-provider", "C:\\work\\projet", 24, 80);
  auto meta = reg.meta("a");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->first, "not-a-provider");
  EXPECT_EQ(meta->second, "C:\\work\\projet");
}

TEST(ScreenRegistry, SplitCharacterAcrossFeeds) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 5, 20);
  reg.feed("s", "\xC3");
  reg.feed("s", "\xA9");
  EXPECT_EQ(reg.lines("s"), Lines{"\xC3\xA9"});
}

TEST(ScreenRegistry, AlternateScreenInAndOut) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 5, 20);
  reg.feed("s", "shell prompt");
  reg.feed("s", "\x1b[?1049h\x1b[H menu");
  EXPECT_EQ(reg.lines("s"), Lines{" menu"});
  reg.feed("s", "\x1b[?1049l");
  EXPECT_EQ(reg.lines("s"), Lines{"shell prompt"});
}

// A screen registered again under its id for a new session takes no more output of the old one.
TEST(ScreenRegistry, OnlyTheSessionThatRegisteredAScreenFeedsIt) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 5, 20, 1);
  reg.feed("s", "old ", 1);
  reg.register_screen("s", "claude", "/p", 5, 20, 2);
  reg.feed("s", "late", 1);
  EXPECT_TRUE(reg.lines("s").empty());
  reg.feed("s", "new", 2);
  EXPECT_EQ(reg.lines("s"), Lines{"new"});
}

TEST(ScreenRegistry, TailKeepsTheLastNonBlankLines) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 10, 20);
  // The five lines a, (empty), (three spaces), b, c.
  reg.feed("s", "a\r\n\r\n   \r\nb\r\nc");
  EXPECT_EQ(reg.lines("s"), (Lines{"a", "", "", "b", "c"}));
  struct Case {
    std::size_t n;
    Lines want;
  };
  for (const Case& c :
       {Case{2, {"b", "c"}}, Case{0, {}}, Case{10, {"a", "b", "c"}}, Case{3, {"a", "b", "c"}}, Case{1, {"c"}}}) {
    EXPECT_EQ(reg.tail("s", c.n), c.want) << "n = " << c.n;
  }
}

TEST(ScreenRegistry, RegisteringAgainGivesAnEmptyScreenAndRestartsIdleTime) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/old", 5, 20);
  reg.feed("s", "old text");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Idle time counted from before the feed would be at least 20 ms longer than from here.
  const auto since = std::chrono::steady_clock::now();
  reg.register_screen("s", "codex", "/new", 5, 20);
  EXPECT_TRUE(reg.lines("s").empty());
  EXPECT_LE(*reg.idle_for("s"), std::chrono::steady_clock::now() - since);
  EXPECT_EQ(reg.meta("s")->first, "codex");
  EXPECT_EQ(reg.ids(), Lines{"s"});
}

TEST(ScreenRegistry, FeedRestartsIdleTimeAndResizeDoesNot) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 5, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  reg.resize("s", 10, 40);
  EXPECT_GE(*reg.idle_for("s"), std::chrono::milliseconds(20));
  const auto since = std::chrono::steady_clock::now();
  reg.feed("s", "x");
  EXPECT_LE(*reg.idle_for("s"), std::chrono::steady_clock::now() - since);
}

TEST(ScreenRegistry, ResizeToZeroKeepsAScreen) {
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 5, 20);
  reg.feed("s", "hello");
  reg.resize("s", 0, 0);
  EXPECT_EQ(reg.lines("s"), Lines{"h"});
  reg.resize("s", 5, 20);
  reg.feed("s", "\x1b[2;1Hworld");
  EXPECT_EQ(reg.lines("s"), (Lines{"h", "world"}));
}

TEST(ScreenRegistry, RemoveAndClearDropEntries) {
  ScreenRegistry reg;
  for (const char* id : {"a", "b", "c"}) reg.register_screen(id, "claude", "/p", 5, 20);
  reg.remove("b");
  Lines ids = reg.ids();
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (Lines{"a", "c"}));
  reg.clear();
  EXPECT_TRUE(reg.ids().empty());
  EXPECT_FALSE(reg.meta("a").has_value());
}

TEST(ScreenRegistry, ReadersAndFeedersShareTheRegistry) {
  // A reader thread feeds while another thread reads lines, as the detection pass does.
  ScreenRegistry reg;
  reg.register_screen("s", "claude", "/p", 24, 80);
  std::thread feeder([&] {
    for (int i = 0; i < 2000; ++i) reg.feed("s", "line of output\r\n");
  });
  // Every read sees whole chunks: no line is ever half written.
  for (int i = 0; i < 500; ++i) {
    for (const std::string& line : reg.lines("s")) {
      ASSERT_TRUE(line == "line of output" || line.empty()) << line;
    }
  }
  feeder.join();
  EXPECT_EQ(reg.lines("s").size(), 23u);  // 23 lines of text, then the empty row of the cursor
}

// While one screen is held (mission control typing into it), the other sessions' readers go on
// feeding theirs, and the held screen's own feed waits until it is let go.
TEST(ScreenRegistry, AHeldScreenHoldsUpOnlyItsOwnFeed) {
  ScreenRegistry reg;
  reg.register_screen("held", "claude", "/p", 4, 20);
  reg.register_screen("other", "claude", "/p", 4, 20);
  reg.feed("held", "menu");
  std::atomic<bool> other_fed{false};
  std::atomic<bool> own_fed{false};
  std::thread own;
  std::thread other;
  reg.with_lines("held", [&](const Lines& lines) {
    EXPECT_EQ(lines, Lines{"menu"});
    other = std::thread([&] {
      reg.feed("other", "output");
      other_fed = true;
    });
    own = std::thread([&] {
      reg.feed("held", "\r\nmore");
      own_fed = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!other_fed && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(other_fed) << "another screen's feed waited for the held one";
    EXPECT_EQ(reg.lines("other"), Lines{"output"});
    EXPECT_FALSE(own_fed) << "the held screen changed while held";
  });
  other.join();
  own.join();
  EXPECT_EQ(reg.lines("held"), (Lines{"menu", "more"}));
}

// A reader that remembers the version it saw gets the lines again only after a registration, a
// feed or a resize, and a version never names the screen of another registration or registry.
TEST(ScreenRegistry, LinesIfChangedAnswersOnlyAfterAChange) {
  ScreenRegistry reg;
  EXPECT_FALSE(reg.lines_if_changed("s", 0).has_value()) << "no screen, and none seen";
  reg.register_screen("s", "claude", "/p", 4, 20);
  reg.feed("s", "one  ");
  auto first = reg.lines_if_changed("s", 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(first->version, 0u);
  EXPECT_EQ(first->lines, Lines{"one"});
  EXPECT_FALSE(reg.lines_if_changed("s", first->version).has_value());

  std::uint64_t seen = first->version;
  struct Change {
    const char* what;
    std::function<void()> act;
    Lines lines;
  };
  const Change changes[] = {
      {"feed", [&] { reg.feed("s", "\r\ntwo"); }, {"one", "two"}},
      {"feed of nothing visible", [&] { reg.feed("s", "\x1b[1m"); }, {"one", "two"}},
      {"resize", [&] { reg.resize("s", 1, 20); }, {"two"}},
      {"registration", [&] { reg.register_screen("s", "claude", "/p", 4, 20); }, {}},
  };
  for (const Change& change : changes) {
    change.act();
    auto read = reg.lines_if_changed("s", seen);
    ASSERT_TRUE(read.has_value()) << change.what;
    EXPECT_NE(read->version, seen) << change.what;
    EXPECT_EQ(read->lines, change.lines) << change.what;
    seen = read->version;
  }

  ScreenRegistry other;
  other.register_screen("s", "claude", "/p", 4, 20);
  EXPECT_TRUE(other.lines_if_changed("s", seen).has_value()) << "another registry's screen";

  reg.remove("s");
  auto gone = reg.lines_if_changed("s", seen);
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(gone->version, 0u);
  EXPECT_TRUE(gone->lines.empty());
}

TEST(ScreenLines, SplitTrimsTrailingUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string text;
    Lines want;
  };
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\nb", {"", "b"}},
      {"  lead\t \n", {"  lead"}},
      {"x\xC2\xA0\xE3\x80\x80", {"x"}},      // no-break space, ideographic space
      {"x\xE2\x80\x8B", {"x\xE2\x80\x8B"}},  // a zero-width space is not white space
      {"y\xE2\x80\xA8\xE2\x80\x89", {"y"}},  // line separator, thin space
      {"bad\xC3", {"bad\xC3"}},              // a cut character is kept
  };
  for (const Case& c : cases) EXPECT_EQ(split_screen_lines(c.text), c.want) << c.text;
}

TEST(WhiteSpace, BlankTexts) {
  EXPECT_TRUE(is_blank(""));
  EXPECT_TRUE(is_blank(" \t\r\n\xC2\x85\xE1\x9A\x80"));
  EXPECT_FALSE(is_blank(" a "));
  EXPECT_FALSE(is_blank("\xEF\xBB\xBF"));  // BOM is not white space
}

}  // namespace
}  // namespace varnolt

namespace varnolt {
namespace {

TEST(ScreenRegistry, KeepsTheTitleTheSessionWasGivenUntilItsScreenGoes) {
  ScreenRegistry reg;
  reg.set_title("none", "Claude Code");
  EXPECT_EQ(reg.title("none"), "");
  reg.register_screen("a", "claude", "/w", 24, 80);
  EXPECT_EQ(reg.title("a"), "");
  reg.set_title("a", "Claude Code 2");
  EXPECT_EQ(reg.title("a"), "Claude Code 2");
  reg.remove("a");
  reg.register_screen("a", "claude", "/w", 24, 80);
  EXPECT_EQ(reg.title("a"), "");
}

}  // namespace
}  // namespace varnolt
