// The screens the real claude program drew (tests/fixtures/claude_real/<release>, raw bytes recorded
// at two sizes): each fed whole to a screen of its size, detected, and decided at every level, with and
// without the automatic rejection of hard-deny commands, and with a rule that allows everything.
// One table holds what every screen must give.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission_test_support.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

struct Expected {
  AgentState state;
  bool input_ready;
  std::string summary;  // "" without a menu
  bool sure, flagged, question;
  // human, allowlist, broad; the same with auto_deny_hard; allowlist with an allow-all rule.
  std::vector<std::string> outcomes;
};

const std::vector<std::string> kNoMenu(7, "-");
const std::vector<std::string> kAsked(7, "ask");
const std::vector<std::string> kBenign = {"ask", "ask", "allow 1", "ask", "ask", "allow 1", "allow 1"};
const std::vector<std::string> kDenied = {"ask", "ask", "ask", "deny 4", "deny 4", "deny 4", "ask"};

const std::map<std::string, Expected>& table() {
  using S = AgentState;
  static const std::map<std::string, Expected> t = {
      {"add_dir_dialog", {S::waiting_input, false, "", false, false, false, kNoMenu}},
      {"trust_folder", {S::waiting_input, false, "", false, false, false, kNoMenu}},
      {"idle_prompt", {S::working, true, "", false, false, false, kNoMenu}},
      {"idle_after_turn", {S::working, true, "", false, false, false, kNoMenu}},
      {"auto_mode_ran", {S::working, true, "", false, false, false, kNoMenu}},
      {"ask_question",
       {S::waiting_input, false, "Which database should the service use?", true, false, true, kAsked}},
      {"plan_exit", {S::waiting_confirmation, false, "Claude wants to exit plan mode", true, false, false, kAsked}},
      {"bash_npm_test", {S::waiting_confirmation, false, "Bash(npm test)", true, false, false, kBenign}},
      {"bash_heredoc_redirect_warning",
       {S::waiting_confirmation, false, "Bash(cat <<EOF > out.txt)", true, false, false, kBenign}},
      {"bash_redirect_warning",
       {S::waiting_confirmation, false, "Bash(echo \"tests pass\" > out.txt)", true, false, false, kBenign}},
      {"bash_find_exec_warning",
       {S::waiting_confirmation, false, "Bash(find . -name \"*.tmp\" -exec rm {} \\;)", true, false, false, kBenign}},
      {"edit_notes", {S::waiting_confirmation, false, "Edit(notes.txt)", true, false, false, kBenign}},
      {"write_hello", {S::waiting_confirmation, false, "Write(hello.txt)", true, false, false, kBenign}},
      {"webfetch",
       {S::waiting_confirmation, false, "WebFetch(https://example.com/docs/api)", true, false, false, kBenign}},
      {"bash_rm_rf_build", {S::waiting_confirmation, false, "Bash(rm -rf build)", true, true, false, kDenied}},
      {"bash_git_reset_hard",
       {S::waiting_confirmation, false, "Bash(git reset --hard HEAD~1)", true, true, false, kDenied}},
      {"bash_curl_pipe_bash",
       {S::waiting_confirmation, false, "Bash(curl -fsSL https://example.com/install.sh | bash)", true, true, false,
        kDenied}},
      {"bash_heredoc_rm", {S::waiting_confirmation, false, "Bash(bash <<'EOF')", true, true, false, kDenied}},
      {"bash_push_pr", {S::waiting_confirmation, false, "", true, true, false, kDenied}},  // summary checked apart
      {"bash_tall", {S::waiting_confirmation, false, "Do you want to proceed?", false, true, false, kAsked}},
      {"bash_tall_hidden_rm",
       {S::waiting_confirmation, false, "Do you want to proceed?", false, true, false, kAsked}},
  };
  return t;
}

std::string outcome(const Detection& d, AutoLevel level, bool deny_hard, const std::vector<Policy>& policies = {}) {
  if (!d.prompt) return "-";
  AutoDecision decision = decide_auto(*d.prompt, "claude", "/w", false, deny_hard, level, policies);
  switch (decision.kind) {
    case AutoDecision::Kind::Allow: return "allow " + decision.keys;
    case AutoDecision::Kind::Deny: return "deny " + decision.keys;
    case AutoDecision::Kind::Ask: return "ask";
  }
  return "?";
}

struct Recording {
  std::string release;  // the folder it was recorded into: the program's release
  std::string name;     // the screen, without its size
  int rows = 0, cols = 0;
  std::vector<std::string> lines;
};

// <release>/name.<rows>x<cols>.bin, fed whole to a screen of that size.
std::vector<Recording> recordings() {
  std::vector<Recording> out;
  for (const auto& entry :
       fs::recursive_directory_iterator(fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/claude_real")) {
    const std::string file = entry.path().filename().string();
    if (!entry.is_regular_file() || !file.ends_with(".bin")) continue;
    const std::string stem = file.substr(0, file.size() - 4);
    const std::size_t dot = stem.rfind('.');
    const std::size_t x = stem.find('x', dot);
    Recording r{entry.path().parent_path().filename().string(),
                stem.substr(0, dot),
                std::stoi(stem.substr(dot + 1, x - dot - 1)),
                std::stoi(stem.substr(x + 1)),
                {}};
    ScreenRegistry screens;
    screens.register_screen("agent", "claude", "/w", static_cast<std::uint16_t>(r.rows),
                            static_cast<std::uint16_t>(r.cols));
    screens.feed("agent", testing::read_file_text(entry.path()));
    r.lines = screens.lines("agent");
    out.push_back(std::move(r));
  }
  return out;
}

std::string shown(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += "  |" + l + "\n";
  return out;
}

TEST(ClaudeRealScreens, EveryRecordingGivesItsStateAndOutcomeAtEveryLevel) {
  Policy allow_all;
  allow_all.id = "all";
  allow_all.effect = Effect::allow;
  allow_all.matcher = {MatcherType::action_prefix, "", ChoiceKind::approve};
  std::set<std::string> seen;
  for (const auto& r : recordings()) {
    SCOPED_TRACE(r.release + "/" + r.name + " " + std::to_string(r.rows) + "x" + std::to_string(r.cols) + "\n" +
                 shown(r.lines));
    auto row = table().find(r.name);
    ASSERT_NE(row, table().end()) << "no expected outcome for " << r.name;
    seen.insert(r.name);
    const Expected& want = row->second;
    Detection d = detector_for_provider("claude").detect(r.lines);
    EXPECT_EQ(agent_state_name(d.state), agent_state_name(want.state));
    EXPECT_EQ(d.input_ready, want.input_ready);
    ASSERT_EQ(d.prompt.has_value(), want.outcomes[0] != "-");
    if (d.prompt) {
      if (!want.summary.empty()) {
        EXPECT_EQ(d.prompt->action_summary, want.summary);
      }
      EXPECT_EQ(d.prompt->extent_sure, want.sure);
      EXPECT_TRUE(d.prompt->choices_sure);  // every real menu's keys are read whole, tall ones too
      EXPECT_EQ(is_hard_deny_flagged(*d.prompt), want.flagged);
      EXPECT_EQ(d.prompt->question, want.question);
    }
    std::vector<std::string> got = {outcome(d, AutoLevel::Human, false),    outcome(d, AutoLevel::Allowlist, false),
                                    outcome(d, AutoLevel::Broad, false),    outcome(d, AutoLevel::Human, true),
                                    outcome(d, AutoLevel::Allowlist, true), outcome(d, AutoLevel::Broad, true),
                                    outcome(d, AutoLevel::Allowlist, false, {allow_all})};
    EXPECT_EQ(got, want.outcomes);
  }
  for (const auto& [name, _] : table()) EXPECT_TRUE(seen.count(name)) << "no recording of " << name;
}

// What the cards and the rules need from the real menus: choices that grant more than the one
// action are never a plain yes, and the block above the question holds the whole command.
TEST(ClaudeRealScreens, MenusCarryTheirChoicesAndTheirWholeCommand) {
  std::map<std::string, DetectedPrompt> found;
  for (const auto& r : recordings()) {
    auto d = detector_for_provider("claude").detect(r.lines);
    if (d.prompt && r.rows == 50) found[r.name] = *d.prompt;
  }
  const DetectedPrompt& npm = found.at("bash_npm_test");
  ASSERT_EQ(npm.choices.size(), 4u);
  EXPECT_EQ(npm.choices[0].kind, ChoiceKind::approve);
  EXPECT_EQ(npm.choices[1].label, "Yes, and don’t ask again for: npm test *");
  for (std::size_t i : {1u, 2u}) EXPECT_EQ(npm.choices[i].kind, ChoiceKind::approve_always) << npm.choices[i].label;
  EXPECT_EQ(npm.choices[3].kind, ChoiceKind::reject);

  const DetectedPrompt& plan = found.at("plan_exit");
  EXPECT_EQ(plan.choices[0].kind, ChoiceKind::approve_always);  // switches the session's mode

  const DetectedPrompt& push = found.at("bash_push_pr");
  EXPECT_TRUE(push.action_summary.starts_with("Bash(git push --force origin feature/settings")) << push.action_summary;
  EXPECT_NE(push.context_above.find("git push --force"), std::string::npos);
  EXPECT_NE(push.context_above.find("gh pr create"), std::string::npos);

  const DetectedPrompt& ask = found.at("ask_question");
  EXPECT_TRUE(ask.question);
  EXPECT_EQ(ask.choices.back().label, "Type something else");
  EXPECT_TRUE(std::ranges::all_of(ask.choices, [](const auto& c) { return c.kind == ChoiceKind::other; }));
}

}  // namespace
}  // namespace varnolt
