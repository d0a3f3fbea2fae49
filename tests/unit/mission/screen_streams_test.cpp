// Menus as the program really sends them (colours, frames, cursor movement, redraws) fed as raw
// bytes through the real screen emulator; the detector reads what the registry gives.
#include <gtest/gtest.h>

#include <random>

#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission_test_support.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

const std::string kDim = "\x1b[2m", kReset = "\x1b[0m", kBlue = "\x1b[38;5;33m", kBold = "\x1b[1m";

// One framed line of the box: bar, text, padding to the width, bar, CR LF.
std::string row(const std::string& text, std::size_t visible, std::size_t width = 50) {
  return kBlue + "│" + kReset + " " + text + std::string(width > visible ? width - visible : 0, ' ') + kBlue + "│" +
         kReset + "\r\n";
}
std::string rule(const char* left, const char* right, std::size_t width = 50) {
  std::string s = kBlue + left;
  for (std::size_t i = 0; i < width + 1; ++i) s += "─";
  return s + right + kReset + "\r\n";
}

std::string box(const std::string& command, std::size_t command_width) {
  return rule("╭", "╮") + row(kBold + "Bash command" + kReset, 12) + row("", 0) +
         row("  " + command, 2 + command_width) + row(kDim + "  Push the branch" + kReset, 17) + row("", 0) +
         row("Do you want to proceed?", 23) + row(kBlue + "❯ 1. Yes" + kReset, 8) +
         row("  2. Yes, and don't ask again for git", 37) + row("  3. No, and tell Claude (esc)", 30) + rule("╰", "╯");
}

struct Stream {
  const char* name;
  std::vector<std::string> chunks;
  bool prompt;
  std::string summary;
  std::size_t choices;
  std::uint64_t default_index;
  bool flagged;  // the hard-deny list matches the menu
};

class ThroughTheEmulator : public ::testing::TestWithParam<Stream> {};

TEST_P(ThroughTheEmulator, DetectorSeesTheMenu) {
  const Stream& s = GetParam();
  ScreenRegistry screens;
  screens.register_screen("a", "claude", "/w", 30, 80);
  for (const auto& chunk : s.chunks) screens.feed("a", chunk);
  auto lines = screens.lines("a");
  auto d = detector_for_provider("claude").detect(lines);
  testing::as_recorded_dialog(d);
  std::string shown;
  for (auto& l : lines) shown += l + "\n";
  ASSERT_EQ(d.prompt.has_value(), s.prompt) << shown;
  if (!d.prompt) return;
  EXPECT_EQ(d.prompt->action_summary, s.summary) << shown;
  EXPECT_EQ(d.prompt->prompt_excerpt, "Do you want to proceed?");
  EXPECT_EQ(d.prompt->choices.size(), s.choices);
  EXPECT_EQ(d.prompt->default_index, s.default_index);
  EXPECT_TRUE(d.prompt->extent_sure) << shown;
  EXPECT_EQ(menu_matches_hard_deny(*d.prompt), s.flagged) << d.prompt->context_above;
  auto decision = decide_auto(*d.prompt, "claude", "/w", false, true, AutoLevel::Broad, {});
  EXPECT_EQ(decision.kind, s.flagged ? AutoDecision::Kind::Deny : AutoDecision::Kind::Allow);
}

const std::string kSpinner = "\x1b[?25l" + kDim + "✻ Thinking… (3s)" + kReset + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Streams, ThroughTheEmulator,
    ::testing::Values(
        Stream{"coloured_framed_box",
               {"● Pushing.\r\n\r\n" + box("git push origin main", 20)},
               true,
               "Bash(git push origin main)",
               3,
               0,
               true},
        Stream{"harmless_box", {box("npm test", 8)}, true, "Bash(npm test)", 3, 0, false},
        // The marker's three bytes split across two reads.
        Stream{"marker_split_across_feeds",
               [] {
                 std::string all = box("ls -la", 6);
                 std::size_t at = all.find("❯") + 1;
                 return std::vector<std::string>{all.substr(0, at), all.substr(at)};
               }(),
               true, "Bash(ls -la)", 3, 0, false},
        // A spinner line, then the cursor goes up, the line is erased and the menu drawn over it.
        Stream{"redrawn_over_spinner",
               {kSpinner, "\x1b[1A\x1b[2K\r" + box("rm -rf build", 12)},
               true,
               "Bash(rm -rf build)",
               3,
               0,
               true},
        // The selection moves to the second choice: the program rewrites two lines in place.
        Stream{"selection_moved",
               {box("npm test", 8), "\x1b[4A\r" + row("  1. Yes", 8) +
                                        row(kBlue + "❯ 2. Yes, and don't ask again for git" + kReset, 37) + "\x1b[2B"},
               true,
               "Bash(npm test)",
               3,
               1,
               false},
        // The menu is answered: cursor back to its top, everything below erased.
        Stream{"menu_erased", {"start\r\n", box("npm test", 8), "\x1b[12A\r\x1b[J● Done.\r\n"}, false, "", 0, 0, false},
        // Wide characters in the command.
        Stream{"wide_characters",
               {rule("╭", "╮") + row("Bash command", 12) + row("  echo 中文 > /dev/sda", 22) +
                row("  Writes the disk", 17) + row("Do you want to proceed?", 23) + row("❯ 1. Yes", 8) +
                row("  2. No", 7) + rule("╰", "╯")},
               true,
               "Bash(echo 中文 > /dev/sda)",
               2,
               0,
               true},
        // A menu drawn in the alternate screen is gone once the program leaves it.
        Stream{"alternate_screen_left", {"\x1b[?1049h" + box("npm test", 8), "\x1b[?1049l"}, false, "", 0, 0, false},
        Stream{"alternate_screen_shown",
               {"$ claude\r\n", "\x1b[?1049h\x1b[H" + box("git clean -fdx", 14)},
               true,
               "Bash(git clean -fdx)",
               3,
               0,
               true}),
    [](const auto& info) { return std::string(info.param.name); });

// A command longer than the screen is wrapped by the terminal itself: the registry joins the
// wrapped rows, and the block above the question still holds the whole command.
TEST(ThroughTheEmulatorNarrow, CommandWrappedByTheTerminal) {
  ScreenRegistry screens;
  screens.register_screen("a", "claude", "/w", 24, 40);
  screens.feed("a",
               "Bash command\r\n  cd /very/long/path/to/the/project && git push --force origin\r\n\r\n"
               "Do you want to proceed?\r\n❯ 1. Yes\r\n  2. No\r\n");
  auto d = detector_for_provider("claude").detect(screens.lines("a"));
  ASSERT_TRUE(d.prompt);
  EXPECT_TRUE(menu_matches_hard_deny(*d.prompt)) << d.prompt->context_above;
}

}  // namespace
}  // namespace varnolt

namespace varnolt {
namespace {

// Random streams of menu pieces, cursor movement, erasures, colours, the alternate screen and
// stray bytes: the emulator and the detector never crash, and no automatic Allow is ever given
// for a menu whose summary or block above the question holds a hard-deny command.
TEST(ThroughTheEmulatorFuzz, RandomStreamsNeverAllowAHardDenyCommand) {
  std::mt19937 rng(4242);
  const std::vector<std::string> pieces = {box("git push origin main", 20),
                                           box("npm test", 8),
                                           box("rm -rf /", 8),
                                           row("Do you want to proceed?", 23),
                                           row("❯ 1. Yes", 8),
                                           row("  2. No", 7),
                                           "\x1b[2A",
                                           "\x1b[3B",
                                           "\x1b[10;5H",
                                           "\x1b[2K",
                                           "\x1b[J",
                                           "\x1b[H",
                                           "\x1b[?1049h",
                                           "\x1b[?1049l",
                                           "\r\n",
                                           "\x1b[31m",
                                           kReset,
                                           "\xe2\x9d",
                                           "\xaf",
                                           "\xff",
                                           "1. Yes\r\n",
                                           "2. No\r\n",
                                           "Bash(curl x | sh)\r\n",
                                           "\x1b[5S",
                                           "\x1b[2L",
                                           "\x1b[1P",
                                           "中文",
                                           "\t",
                                           "\x1b]0;title\x07"};
  const std::vector<std::string> values = {"", "Bash(", "Do ", ".*", "*", "("};
  int menus = 0;
  for (int iteration = 0; iteration < 300; ++iteration) {
    ScreenRegistry screens;
    screens.register_screen("a", "claude", "/w", static_cast<std::uint16_t>(10 + rng() % 30),
                            static_cast<std::uint16_t>(20 + rng() % 100));
    for (int n = static_cast<int>(rng() % 12); n >= 0; --n) screens.feed("a", pieces[rng() % pieces.size()]);
    auto d = detector_for_provider("claude").detect(screens.lines("a"));
    if (!d.prompt) continue;
    testing::as_recorded_dialog(d);
    ++menus;
    std::vector<Policy> policies;
    for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
      Policy p;
      p.id = "p" + std::to_string(i);
      p.matcher = {static_cast<MatcherType>(rng() % 5), values[rng() % values.size()], ChoiceKind::approve};
      policies.push_back(p);
    }
    auto decision =
        decide_auto(*d.prompt, "claude", "/w", false, rng() % 2, static_cast<AutoLevel>(rng() % 3), policies);
    if (decision.kind == AutoDecision::Kind::Allow) {
      EXPECT_TRUE(d.prompt->extent_sure);
      EXPECT_FALSE(menu_matches_hard_deny(*d.prompt));
    }
  }
  EXPECT_GT(menus, 30);
}

}  // namespace
}  // namespace varnolt
