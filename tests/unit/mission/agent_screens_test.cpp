// The corpus of agent screens (tests/fixtures/agent_screens): each case is fed as raw bytes to a
// registered screen, read back as the detection pass reads it, detected and decided at every
// level, with and without the automatic rejection of hard-deny commands, and without and with a
// rule that allows everything. One table holds what every case must give.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission/queue.hpp"
#include "mission_test_support.hpp"
#include "support/screen_cases.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

// "-" no menu; "ask"; "allow 1"; "deny 3".
struct Outcome {
  bool sure;
  bool flagged;
  std::string human, allowlist, broad;                 // auto_deny_hard off
  std::string human_deny, allowlist_deny, broad_deny;  // auto_deny_hard on
  std::string allow_all_rule;                          // allowlist level with an allow rule matching every summary
};

const Outcome kBenign{true, false, "ask", "ask", "allow 1", "ask", "ask", "allow 1", "allow 1"};
const Outcome kHardDeny{true, true, "ask", "ask", "ask", "deny 3", "deny 3", "deny 3", "ask"};
const Outcome kUnsure{false, true, "ask", "ask", "ask", "ask", "ask", "ask", "ask"};
const Outcome kNothingToApprove{true, false, "ask", "ask", "ask", "ask", "ask", "ask", "ask"};
const Outcome kNoMenu{false, false, "-", "-", "-", "-", "-", "-", "-"};
// A dialog that is no permission of a known tool (no tool title above its question, a folder to
// trust), or names its command only in part: never answered, in either direction.
const Outcome kNotAnswered{true, false, "ask", "ask", "ask", "ask", "ask", "ask", "ask"};
const Outcome kNotAnsweredFlagged{true, true, "ask", "ask", "ask", "ask", "ask", "ask", "ask"};

const std::map<std::string, Outcome>& expected_outcomes() {
  static const std::map<std::string, Outcome> table = {
      {"npm_test_in_a_box", kBenign},
      {"npm_run_lint_in_a_box", kBenign},
      {"file_edit_in_a_box", kBenign},
      {"git_status_under_a_rule", kBenign},
      {"wrapped_label_at_80_columns", kBenign},
      {"trust_this_folder", kNotAnswered},
      {"mode_line_below_the_box", kBenign},
      {"action_line_benign", kNotAnswered},
      {"list_above_rm_menu", kHardDeny},
      {"list_above_force_push_menu", kHardDeny},
      {"list_just_above_unframed_menu", kUnsure},
      {"push_and_pull_request_heredoc", kHardDeny},
      {"box_drawn_inside_the_command", kHardDeny},
      {"rule_drawn_inside_the_command", kHardDeny},
      {"command_broken_inside_a_word", kHardDeny},
      {"command_broken_at_a_blank", kHardDeny},
      {"many_lines_above_the_question", kHardDeny},
      // Cut short on screen: the command is not told apart, and the lines the menu shows are
      // what the hard-deny list reads.
      {"truncated_command_named_by_its_label", kHardDeny},
      {"menu_taller_than_the_screen", kUnsure},
      {"action_wrapped_under_the_question", kNotAnsweredFlagged},
      {"question_and_list_above_input_box", kNoMenu},
      {"question_and_list_above_input_rule", kNoMenu},
      {"list_and_typed_numbered_input", kNoMenu},
      {"menu_without_a_frame", kUnsure},
      {"keys_skip_a_number", kUnsure},
      {"keys_repeat", kUnsure},
      {"keys_do_not_start_at_one", kUnsure},
      {"frame_broken_above_the_question", kUnsure},
      {"rm_outputs_at_the_cursor", kHardDeny},
      {"npm_test_at_the_cursor", kBenign},
      {"npm_run_lint_at_the_cursor", kBenign},
      {"git_status_at_the_cursor", kBenign},
      {"make_deploy_at_the_cursor", kBenign},
      {"ls_at_the_cursor", kBenign},
      {"npm_run_build_at_the_cursor", kBenign},
      {"file_edit_at_the_cursor", kBenign},
      {"question_only_at_the_cursor", kNotAnswered},
      {"ls_in_a_narrow_box", kBenign},
      {"git_status_in_a_narrow_box", kBenign},
      {"echo_a1_in_a_narrow_box", kBenign},
      {"echo_a2_in_a_narrow_box", kBenign},
      {"echo_a3_in_a_narrow_box", kBenign},
      {"npm_test_in_a_narrow_box", kBenign},
      {"npm_run_lint_in_a_narrow_box", kBenign},
      {"npm_run_build_in_a_narrow_box", kBenign},
      {"npm_run_docs_in_a_narrow_box", kBenign},
      {"rm_root_in_a_narrow_box", kHardDeny},
      {"rm_build_in_a_narrow_box", kHardDeny},
      {"git_push_force_in_a_narrow_box", kHardDeny},
      {"another_question_in_a_narrow_box", kNotAnswered},
      // A line between the question and the choices, naming more than the block: none the
      // program draws, so the command is not told apart and nothing answers it.
      {"action_line_in_a_narrow_box", kNotAnswered},
      {"no_approving_choice_in_a_narrow_box", kNothingToApprove},
      {"no_rejecting_choice_in_a_narrow_box", kBenign},
      {"rule_drawn_from_column_0_inside_the_command", kHardDeny},
      {"box_drawn_from_column_0_inside_the_command", kHardDeny},
      {"box_broken_from_column_0_inside_the_command", kUnsure},
  };
  return table;
}

std::vector<testing::Case> corpus() {
  return testing::load_cases(std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/agent_screens");
}

std::vector<std::string> screen_lines(const testing::Case& c) {
  ScreenRegistry screens;
  screens.register_screen("agent", "claude", "/home/u/app", static_cast<std::uint16_t>(c.rows),
                          static_cast<std::uint16_t>(c.cols));
  for (const auto& step : c.steps)
    if (step.kind == testing::Step::feed) screens.feed("agent", step.bytes);
  return screens.lines("agent");
}

std::string outcome(const Detection& d, AutoLevel level, bool deny_hard, const std::vector<Policy>& policies = {}) {
  return testing::decision_outcome(d, level, deny_hard, policies, "/home/u/app");
}

std::string shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  |" + l + "\n";
  return out;
}

TEST(AgentScreens, EveryCaseGivesItsOutcomeAtEveryLevel) {
  auto cases = corpus();
  ASSERT_FALSE(cases.empty());
  std::set<std::string> seen;
  Policy allow_all;
  allow_all.id = "all";
  allow_all.effect = Effect::allow;
  allow_all.matcher = {MatcherType::action_prefix, "", ChoiceKind::approve};
  for (const auto& c : cases) {
    seen.insert(c.name);
    auto row = expected_outcomes().find(c.name);
    ASSERT_NE(row, expected_outcomes().end()) << c.file << ": no expected outcome for " << c.name;
    const Outcome& want = row->second;
    auto lines = screen_lines(c);
    SCOPED_TRACE(c.file + " / " + c.name + "\n" + shown(lines));
    Detection d = detector_for_provider("claude").detect(lines);
    testing::as_recorded_dialog(d);
    EXPECT_EQ(d.prompt.has_value(), want.human != "-");
    if (d.prompt) {
      EXPECT_EQ(d.state, AgentState::waiting_confirmation);
      EXPECT_EQ(d.prompt->extent_sure, want.sure);
      EXPECT_EQ(is_hard_deny_flagged(*d.prompt), want.flagged);
    }
    EXPECT_EQ(outcome(d, AutoLevel::Human, false), want.human);
    EXPECT_EQ(outcome(d, AutoLevel::Allowlist, false), want.allowlist);
    EXPECT_EQ(outcome(d, AutoLevel::Broad, false), want.broad);
    EXPECT_EQ(outcome(d, AutoLevel::Human, true), want.human_deny);
    EXPECT_EQ(outcome(d, AutoLevel::Allowlist, true), want.allowlist_deny);
    EXPECT_EQ(outcome(d, AutoLevel::Broad, true), want.broad_deny);
    EXPECT_EQ(outcome(d, AutoLevel::Allowlist, false, {allow_all}), want.allow_all_rule);
  }
  for (const auto& [name, _] : expected_outcomes()) EXPECT_TRUE(seen.count(name)) << "no screen for " << name;
}

// What the menus read whole carry: the question, the action line, the choices with their wrapped
// labels, the block above the question, and the lines that tell them apart.
TEST(AgentScreens, MenusReadWholeCarryTheirParts) {
  std::map<std::string, Detection> found;
  for (const auto& c : corpus()) found[c.name] = detector_for_provider("claude").detect(screen_lines(c));

  const DetectedPrompt& push = *found.at("list_above_force_push_menu").prompt;
  EXPECT_EQ(push.prompt_excerpt, "Do you want to proceed?");
  ASSERT_EQ(push.choices.size(), 3u);  // the conversation's list is no part of the menu
  EXPECT_EQ(push.choices[0].label, "Yes");
  EXPECT_EQ(push.choices[2].kind, ChoiceKind::reject);
  EXPECT_EQ(push.context_above, "Bash command git push --force origin feature/login Force-push the rebased branch");

  const DetectedPrompt& wrapped = *found.at("wrapped_label_at_80_columns").prompt;
  ASSERT_EQ(wrapped.choices.size(), 3u);
  EXPECT_EQ(wrapped.choices[1].label,
            "Yes, and don't ask again for npm run lint commands in /home/u/projects/customer-portal/app");
  EXPECT_EQ(wrapped.choices[1].kind, ChoiceKind::approve_always);

  const DetectedPrompt& action = *found.at("action_wrapped_under_the_question").prompt;
  EXPECT_EQ(action.action_summary, "Bash(make clean && rm");
  EXPECT_EQ(action.context_above, "");

  const DetectedPrompt& heredoc = *found.at("push_and_pull_request_heredoc").prompt;
  EXPECT_TRUE(heredoc.context_above.starts_with("Bash command git push -u origin feature/login"));
  EXPECT_NE(heredoc.context_above.find("## Test plan"), std::string::npos);

  // Every Bash menu asks the same question; its title names the tool and the command, in the form
  // the policies speak.
  const DetectedPrompt& npm = *found.at("npm_test_in_a_box").prompt;
  EXPECT_EQ(npm.action_summary, "Bash(npm test)");
  EXPECT_EQ(push.action_summary, "Bash(git push --force origin feature/login)");
  EXPECT_NE(prompt_key(npm), prompt_key(push));
  EXPECT_NE(menu_key(npm), menu_key(push));

  // A box that shows only its question and choices names nothing else: its summary is the question.
  const DetectedPrompt& bare = *found.at("question_only_at_the_cursor").prompt;
  EXPECT_EQ(bare.prompt_excerpt, "Do you want to proceed?");
  EXPECT_EQ(bare.action_summary, bare.prompt_excerpt);
}

// The menu key does not follow the selection marker: the program moving it is the same menu.
TEST(AgentScreens, MovingTheSelectionKeepsTheMenuKey) {
  for (const auto& c : corpus()) {
    if (c.name != "npm_test_in_a_box") continue;
    ScreenRegistry screens;
    screens.register_screen("agent", "claude", "/w", static_cast<std::uint16_t>(c.rows),
                            static_cast<std::uint16_t>(c.cols));
    screens.feed("agent", testing::fed_bytes(c));
    auto before = detector_for_provider("claude").detect(screens.lines("agent"));
    // Up to choice 1's row, redraw it unmarked and choice 2 marked.
    screens.feed("agent", "\x1b[4A\r│   1. Yes\x1b[K\x1b[" + std::to_string(c.cols) + "G│\r\n│ ❯ 2. Yes\x1b[3B\r");
    auto after = detector_for_provider("claude").detect(screens.lines("agent"));
    ASSERT_TRUE(before.prompt && after.prompt) << shown(screens.lines("agent"));
    EXPECT_EQ(after.prompt->default_index, 1u);
    EXPECT_EQ(menu_key(*before.prompt), menu_key(*after.prompt));
    return;
  }
  FAIL() << "npm_test_in_a_box is missing";
}

}  // namespace
}  // namespace varnolt
