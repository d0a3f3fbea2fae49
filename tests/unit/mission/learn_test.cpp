#include <gtest/gtest.h>

#include "mission/learn.hpp"
#include "mission_test_support.hpp"

namespace varnolt {
namespace {

using testing::make_prompt;

TEST(LearnedPrefix, TakesUpToTheFirstWordAfterTheParenthesis) {
  struct Case {
    const char* summary;
    const char* prefix;
  } cases[] = {
      {"Bash(npm install lodash)", "Bash(npm "},
      {"Bash(ls)", "Bash(ls) "},
      {"Read file", "Read "},
      {"Bash(  git status)", "Bash(git "},
      {"Bash(\u00A0git status)", "Bash(git "},
      {"Bash(", "Bash( "},
      {"Edit\u2003a.py", "Edit "},
      {"", ""},
      {"   ", "   "},
      {"word", "word "},
  };
  for (const auto& c : cases) EXPECT_EQ(learned_prefix(c.summary), c.prefix) << c.summary;
}

QueueItem item_of(const DetectedPrompt& prompt, std::string project = "/w", std::string provider = "claude") {
  QueueItem item;
  item.item_id = "q1";
  item.agent_id = "a1";
  item.project = std::move(project);
  item.provider = std::move(provider);
  item.confirmation = prompt;
  item.prompt_key = prompt_key(prompt);
  return item;
}

RememberOpts opts(bool global, std::optional<std::string> generalize, std::optional<std::string> regex = std::nullopt,
                  bool provider_scoped = true) {
  return {global, std::move(generalize), std::move(regex), provider_scoped};
}

TEST(LearnedMatcher, FollowsTheGeneralisation) {
  auto npm = make_prompt("Bash(npm install lodash)", "Do you want to proceed?", {"Yes", "No"});
  auto ls = make_prompt("Bash(ls -a)", "Do you want to proceed?", {"Yes", "No"});
  using T = MatcherType;
  struct Case {
    const char* name;
    DetectedPrompt prompt;
    RememberOpts opts;
    std::optional<Matcher> want;
  } cases[] = {
      {"prefix", npm, opts(false, "prefix"), Matcher{T::action_prefix, "Bash(npm ", ChoiceKind::approve}},
      {"absent_is_prefix", npm, opts(false, std::nullopt), Matcher{T::action_prefix, "Bash(npm ", ChoiceKind::approve}},
      {"capital_exact_is_prefix", npm, opts(false, "Exact"), Matcher{T::action_prefix, "Bash(npm ", ChoiceKind::approve}},
      {"exact", npm, opts(false, "exact"), Matcher{T::action_exact, "Bash(npm install lodash)", ChoiceKind::approve}},
      // One word in the parentheses: its prefix would not match the menu itself.
      {"one_word_is_exact", make_prompt("Edit(notes.txt)", "Do you want to make this edit to notes.txt?", {"Yes", "No"}),
       opts(false, "prefix"), Matcher{T::action_exact, "Edit(notes.txt)", ChoiceKind::approve}},
      {"regex_escaped", ls, opts(false, "regex"), Matcher{T::command_regex, "Bash\\(ls \\-a\\)", ChoiceKind::approve}},
      {"regex_given_empty", ls, opts(false, "regex", ""), Matcher{T::command_regex, "", ChoiceKind::approve}},
      {"regex_given_bad", ls, opts(false, "regex", "("), Matcher{T::command_regex, "(", ChoiceKind::approve}},
      // The menu shows only its question: never a prefix of it ("Do " would approve every menu).
      {"generic_question", make_prompt("Do you want to proceed?", "Do you want to proceed?", {"Yes", "No"}),
       opts(false, "prefix"), std::nullopt},
      {"generic_trust", make_prompt("Do you trust the files in this folder?", "Do you trust the files in this folder?",
                                    {"Yes", "No"}), opts(true, "regex"), std::nullopt},
      {"specific_question_exact_only",
       make_prompt("Do you want to make this edit to a.py?", "Do you want to make this edit to a.py?", {"Yes", "No"}),
       opts(false, "prefix"), Matcher{T::action_exact, "Do you want to make this edit to a.py?", ChoiceKind::approve}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = learned_matcher(c.prompt, c.opts);
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.want);
    }
  }
}

TEST(LearnedMatcher, TheEscapedSummaryMatchesEverySummaryHoldingIt) {
  auto ls = make_prompt("Bash(ls -a)", "q?", {"Yes", "No"});
  auto m = learned_matcher(ls, opts(false, "regex"));
  ASSERT_TRUE(m);
  EXPECT_TRUE(matcher_matches(*m, make_prompt("run Bash(ls -a) now", "q?", {"Yes"})));
  EXPECT_FALSE(matcher_matches(*m, make_prompt("Bash(ls -b)", "q?", {"Yes"})));
}

class Remember : public ::testing::Test {
 protected:
  std::int64_t now = 1000;
  std::function<std::int64_t()> clock = [this] { return now; };
  testing::TempFolder dir;
  PolicyStore store;
  DetectedPrompt npm = make_prompt("Bash(npm install lodash)", "Do you want to proceed?", {"Yes", "No"});

  std::optional<Policy> remember(const QueueItem& item, Effect effect, const RememberOpts& o) {
    return remember_from_triage(dir.path(), store, item, effect, o, clock);
  }
};

TEST_F(Remember, BuildsTheLearnedPolicyAndSavesIt) {
  auto p = remember(item_of(npm), Effect::allow, opts(false, "prefix"));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->id, "p1000");
  EXPECT_EQ(p->scope, Scope::project("/w"));
  EXPECT_EQ(p->provider, "claude");
  EXPECT_EQ(p->matcher, (Matcher{MatcherType::action_prefix, "Bash(npm ", ChoiceKind::approve}));
  EXPECT_EQ(p->effect, Effect::allow);
  EXPECT_EQ(p->created_at, 1000);
  EXPECT_EQ(p->origin, Origin::learned_from_triage);
  EXPECT_TRUE(p->enabled);
  EXPECT_EQ(store.copy(), std::vector<Policy>{*p});
  EXPECT_EQ(load_policies(dir.path()), std::vector<Policy>{*p});

  auto g = remember(item_of(npm), Effect::deny, opts(true, "exact", std::nullopt, false));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->scope, Scope::global());
  EXPECT_FALSE(g->provider);
  // Learned in the same millisecond: the id is not the first policy's.
  EXPECT_EQ(g->id, "p1000-2");
}

TEST_F(Remember, AnEqualPolicyAddsNothingAndDoesNotSave) {
  ASSERT_TRUE(remember(item_of(npm), Effect::allow, opts(false, "prefix")));
  auto list = store.copy();
  list[0].enabled = false;
  store.with([&](auto& l) { l = list; });
  std::filesystem::remove(policies_path(dir.path()));
  now = 2000;
  // Another summary with the same learned prefix is the same policy.
  auto same = make_prompt("Bash(npm run build)", "Do you want to proceed?", {"Yes", "No"});
  EXPECT_FALSE(remember(item_of(same), Effect::allow, opts(false, "prefix")));
  EXPECT_EQ(store.copy(), list);  // still disabled
  EXPECT_FALSE(std::filesystem::exists(policies_path(dir.path())));
  // Another effect, scope or provider scoping each make a second policy.
  EXPECT_TRUE(remember(item_of(same), Effect::deny, opts(false, "prefix")));
  EXPECT_TRUE(remember(item_of(same), Effect::allow, opts(true, "prefix")));
  EXPECT_TRUE(remember(item_of(same), Effect::allow, opts(false, "prefix", std::nullopt, false)));
  EXPECT_EQ(store.copy().size(), 4u);
}

TEST_F(Remember, AGenericQuestionLearnsNothing) {
  auto generic = make_prompt("Do you want to proceed?", "Do you want to proceed?", {"Yes", "No"});
  EXPECT_FALSE(remember(item_of(generic), Effect::allow, opts(false, "prefix")));
  EXPECT_TRUE(store.copy().empty());
  EXPECT_FALSE(std::filesystem::exists(policies_path(dir.path())));
}

TEST_F(Remember, TheLearnedRuleAnswersOnlyLikeMenus) {
  auto edit = make_prompt("Do you want to make this edit to a.py?", "Do you want to make this edit to a.py?", {"Yes", "No"});
  auto p = remember(item_of(edit), Effect::allow, opts(false, "prefix"));
  ASSERT_TRUE(p);
  auto other = make_prompt("Do you want to make this edit to b.py?", "Do you want to make this edit to b.py?", {"Yes", "No"});
  auto list = store.copy();
  EXPECT_TRUE(find_policy_match(list, edit, "claude", "/w", Effect::allow));
  EXPECT_FALSE(find_policy_match(list, other, "claude", "/w", Effect::allow));
  EXPECT_FALSE(find_policy_match(list, edit, "claude", "/elsewhere", Effect::allow));
}

}  // namespace
}  // namespace varnolt
