// Where a first prompt may go: the screens the real gemini, codex and opencode drew before and at
// their input (tests/fixtures/agent_first_screens), read as the detection pass reads them, and
// small lines that show each rule of the dialog guard. A prompt typed with its Enter into a trust
// dialog trusts the folder; into a sign-in menu it starts a sign-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "mission/detect.hpp"
#include "mission/input_prompt.hpp"
#include "mission_test_support.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

struct Recorded {
  const char* file;  // under tests/fixtures/agent_first_screens
  const char* provider;
  bool input;   // the program's input shows
  bool dialog;  // a dialog waits on the user
};

const std::vector<Recorded> kRecorded = {
    {"gemini_0.72.0/trust_folder.30x100.bin", "gemini", false, true},
    {"gemini_0.72.0/sign_in.30x100.bin", "gemini", false, true},
    {"gemini_0.72.0/input.30x100.bin", "gemini", true, false},
    {"gemini_0.72.0/input_typed.30x100.bin", "gemini", true, false},
    {"codex_0.177.3/sign_in.30x100.bin", "codex", false, true},
    {"codex_0.177.3/trust_folder.30x100.bin", "codex", false, true},
    {"codex_0.177.3/input.30x100.bin", "codex", true, false},
    {"codex_0.177.3/input_typed.30x100.bin", "codex", true, false},
    {"opencode_1.19.5/input.30x100.bin", "opencode", true, false},
    {"opencode_1.19.5/input_typed.30x100.bin", "opencode", true, false},
};

std::vector<std::string> screen_of(const std::string& file) {
  ScreenRegistry screens;
  screens.register_screen("agent", "codex", "/w", 30, 100);
  screens.feed("agent",
               testing::read_file_text(fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/agent_first_screens" / file));
  return screens.lines("agent");
}

std::string shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  |" + l + "\n";
  return out;
}

TEST(AgentFirstScreens, APromptGoesOnlyToTheInputOfTheRealPrograms) {
  std::size_t files = 0;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/agent_first_screens"))
    if (entry.path().extension() == ".bin") ++files;
  EXPECT_EQ(files, kRecorded.size()) << "every recording has its row";
  for (const Recorded& r : kRecorded) {
    const auto lines = screen_of(r.file);
    SCOPED_TRACE(std::string(r.file) + "\n" + shown(lines));
    const Detection d = detector_for_provider(r.provider).detect(lines);
    EXPECT_FALSE(d.prompt) << "no menu of another program is ever answered";
    EXPECT_EQ(shows_agent_input(lines), r.input);
    EXPECT_EQ(d.input_ready, r.input);
    EXPECT_EQ(shows_start_up_dialog(lines), r.dialog);
  }
}

// Each rule of the guard on the smallest screen that shows it, beside the look-alike it must let
// through.
TEST(AgentFirstScreens, TheDialogGuardReadsChoicesEnterAndSignInWhateverTheProgram) {
  const std::string rule(40, '-');
  const std::string solid = "────────────────────────────────────────";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool dialog;
  };
  const std::vector<Case> cases = {
      {"numbered_choice_behind_a_bullet", {"Trust?", "● 1. Trust folder", "  2. Don't trust"}, true},
      {"numbered_choice_marked_below_the_first", {"  1. Yes", "❯ 2. No"}, true},
      {"numbered_choice_behind_a_chevron", {"› 1. Trust and continue", "  2. Back"}, true},
      {"keyless_choice_with_one_beside_it", {"Continue?", "❯ Yes, proceed", "  No, exit"}, true},
      {"press_enter_line", {"Welcome", "Press Enter to continue…"}, true},
      {"use_enter_hint", {"Pick one", "(Use Enter to select)"}, true},
      {"sign_in_step", {"Follow these steps to sign in with ChatGPT:", "  https://example.com/device"}, true},
      {"authentication_step", {"Waiting for authentication…"}, true},
      {"an_api_key_listed_is_none", {"• API Key: sk-ant-…fake"}, false},
      {"numbered_list_without_a_mark", {"Tips for getting started:", "1. Create GEMINI.md files", "2. /help"}, false},
      {"message_bullet_with_its_next_line", {"● Done: the build passes.", "  Nothing else changed."}, false},
      {"mark_alone", {"● Tip Run /connect to add a provider"}, false},
      {"a_done_sign_in_is_none", {"Authenticated with gemini-api-key /auth"}, false},
      {"words_inside_others", {"the plugins reloaded; blogging is over"}, false},
      {"input_holding_a_numbered_text", {solid, "› 1. fix the build", solid, "  ? for shortcuts"}, false},
      {"input_holding_sign_in_words", {solid, "> log in with the new token", solid}, false},
      {"choice_under_a_dashed_ascii_line_is_no_input", {rule, "> 1. Yes", "  2. No"}, true},
      {"dialog_above_the_last_sixteen_lines_is_gone",
       {"Press enter to continue", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "done"},
       false},
      {"empty_screen", {"", ""}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shows_start_up_dialog(c.lines), c.dialog) << shown(c.lines);
  }
}

TEST(AgentFirstScreens, AnInputIsAMarkedLineBetweenRulesOrAHeavyBarBox) {
  const std::string solid = "────────────────────────────────────────";
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    bool input;
  };
  const std::vector<Case> cases = {
      {"marked_line_between_rules", {"hello", solid, "› ", solid, "  status"}, true},
      {"in_a_rounded_box", {"╭──────────╮", "│ > hi     │", "╰──────────╯"}, true},
      {"prompt_of_several_lines", {solid, "> one", "  two", "  three", solid}, true},
      {"heavy_bar_box", {"   ┃", "   ┃  Ask anything", "   ┃", "   ╹▀▀▀▀▀▀▀▀"}, true},
      {"no_rule_above", {"text", "> ", solid}, false},
      {"no_rule_below", {solid, "> ", "more text"}, false},
      {"marked_choice_under_a_rule", {solid, "  1. Yes"}, false},
      {"heavy_bar_box_misaligned", {"  ┃  Ask", "   ╹▀▀▀▀▀▀▀▀"}, false},
      {"plain_output", {"$ make", "ok"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shows_agent_input(c.lines), c.input) << shown(c.lines);
  }
}

// Random screens of the pieces the readers look for, invalid UTF-8 and bytes cut inside a
// character among them: neither reader fails, and a line asking for Enter at the bottom of any
// of them is always read as a dialog.
TEST(AgentFirstScreens, RandomScreensNeverFailTheReadersAndAnEnterLineAtTheBottomAlwaysCounts) {
  const std::vector<std::string> pieces = {"● ", "❯ ",       "› ",   "> ",   "1. ",   "2) ",   "Yes", "log",  "in",
                                           " ",  "  ",       "│",    "┃",    "╹",     "▀▀▀",   "▄▄▄", "────", "╭─",
                                           "╰─", "\xE2\x94", "\xFF", "Sign", "enter", "Press", "é",   "\t"};
  std::mt19937 rng(20261217);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  for (int run = 0; run < 5000; ++run) {
    std::vector<std::string> lines(pick(24) + 1);
    for (auto& line : lines)
      for (std::size_t k = pick(8); k > 0; --k) line += pieces[pick(pieces.size())];
    (void)shows_agent_input(lines);
    (void)shows_start_up_dialog(lines);
    lines.push_back("  Press enter to continue");
    ASSERT_TRUE(shows_start_up_dialog(lines)) << shown(lines);
  }
}

}  // namespace
}  // namespace varnolt
