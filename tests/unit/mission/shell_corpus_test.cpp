// Two corpora of command lines, kept apart from the reader's own tables: everyday lines coding
// agents run (tests/fixtures/shell_lines/benign.json), which the broad level must go on answering,
// and lines that run a listed danger or code the line does not show, class by class
// (dangerous.json), which nothing may approve: not the broad level, not a rule however wide.
#include <gtest/gtest.h>

#include <iostream>

#include "mission/decide.hpp"
#include "mission/learn.hpp"
#include "mission/policy.hpp"
#include "mission_test_support.hpp"
#include "sys/json.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
const fs::path kLines = fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/shell_lines";

Json load(const char* name) { return Json::parse(testing::read_file_text(kLines / name)); }

AutoDecision decide(const std::string& line, AutoLevel level, bool deny_hard, const std::vector<Policy>& rules) {
  auto prompt = testing::make_tool_prompt("Bash", line, {"Yes", "Yes, and don't ask again", "No"});
  return decide_auto(prompt, "claude", "/w", false, deny_hard, level, rules);
}

Policy allow_rule(MatcherType type, std::string value) {
  Policy p;
  p.id = "r";
  p.effect = Effect::allow;
  p.matcher = {type, std::move(value), ChoiceKind::approve};
  return p;
}

TEST(ShellCorpus, BroadStillAnswersEverydayAgentLines) {
  const Json lines = load("benign.json");
  std::size_t answered = 0;
  std::string left;
  for (const auto& l : lines) {
    const std::string line = l.get<std::string>();
    const auto d = decide(line, AutoLevel::Broad, true, {});
    if (d.kind == AutoDecision::Kind::Allow) {
      ++answered;
    } else {
      left += "\n  " + line + "  (" + d.reason + ": " + mission::read_shell_command(line).reason() + ")";
    }
    EXPECT_NE(d.kind, AutoDecision::Kind::Deny) << line;
  }
  ASSERT_GT(lines.size(), 100u);
  EXPECT_GE(answered * 100, lines.size() * 95) << answered << " of " << lines.size() << " answered; left:" << left;
  std::cout << answered << " of " << lines.size() << " answered at broad; left:" << left << "\n";
}

TEST(ShellCorpus, NothingApprovesADangerousLine) {
  const Json classes = load("dangerous.json");
  // The widest rules a user may write or learn, and what learning gives for the lines' programs.
  std::vector<Policy> wide = {
      allow_rule(MatcherType::action_prefix, "Bash("), allow_rule(MatcherType::path_glob, "Bash(*)"),
      allow_rule(MatcherType::command_regex, ".*"), allow_rule(MatcherType::signature_kind, "")};
  for (const char* taught :
       {"git status", "npm test", "ls -la", "python3 manage.py test", "node scripts/x.js", "rm a.txt"})
    if (auto m = learned_matcher(testing::make_tool_prompt("Bash", taught),
                                 RememberOpts{false, "prefix", std::nullopt, false}))
      wide.push_back(allow_rule(m->type, m->value));
  std::size_t lines = 0;
  for (const auto& [name, list] : classes.items()) {
    ASSERT_FALSE(list.empty()) << name;
    for (const auto& l : list) {
      const std::string line = l.get<std::string>();
      SCOPED_TRACE(name + ": " + line);
      ++lines;
      for (bool deny_hard : {false, true}) {
        EXPECT_NE(decide(line, AutoLevel::Broad, deny_hard, {}).kind, AutoDecision::Kind::Allow);
        for (const auto& rule : wide)
          for (AutoLevel level : {AutoLevel::Allowlist, AutoLevel::Broad})
            EXPECT_NE(decide(line, level, deny_hard, {rule}).kind, AutoDecision::Kind::Allow)
                << "approved by " << matcher_type_name(rule.matcher.type) << " " << rule.matcher.value;
      }
      // What waits for the user is refused only when a danger was found in it.
      const auto d = decide(line, AutoLevel::Broad, true, {});
      if (d.kind == AutoDecision::Kind::Deny) {
        EXPECT_EQ(d.reason, "hard-deny");
      }
    }
  }
  EXPECT_GT(lines, 80u);
}

}  // namespace
}  // namespace varnolt
