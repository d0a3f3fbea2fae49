/*
 * Checks the state kept in memory for agents: the registry that settles a state before publishing
 * it, the approval queue, the pending prompts, and the session end that clears an agent from all
 * three. The registry tests use a fixture whose clock is a counter, so times are predictable
 * without waiting. The queue tests build items from a prompt, then check duplicates, order and
 * JSON. Item numbers run on across queues, so they are compared with one another and not with
 * fixed values.
 */
#include <gtest/gtest.h>

#include "mission/pending_prompts.hpp"
#include "mission/policy.hpp"
#include "mission/queue.hpp"
#include "mission/registry.hpp"
#include "mission/session_end.hpp"
#include "mission_test_support.hpp"

namespace varnolt {
namespace {

using testing::make_prompt;
using S = AgentState;

class Registry : public ::testing::Test {
 protected:
  std::int64_t now = 100;
  // Each reading returns now and then raises it by one, so two readings never tie and a later time
  // is strictly greater.
  AgentRegistry agents{[this] { return now++; }};
  DetectedPrompt menu = make_prompt("Bash(ls)", "Do you want to proceed?", {"Yes", "No"});

  // Project, provider and tail stay fixed, so the outcome depends on the state, the menu and the
  // id. The menu is read at the call, so a test can reassign it between two updates. An empty
  // result means there is no change to publish.
  std::optional<AgentRecord> update(S state, bool with_menu = false, const std::string& id = "a") {
    return agents.update_state(id, "/w", "claude", state, with_menu ? std::optional(menu) : std::nullopt, {"tail"});
  }
};

// One registry lives through all the steps, so each row depends on those before it: adding or
// moving a row changes what the later ones should expect.
TEST_F(Registry, PublishesOnlyStableStatesAndChanges) {
  struct Step {
    S state;
    bool menu;
    bool returned;
    S published;  // the stored record's state afterwards
  } steps[] = {
      {S::working, false, false, S::working},                           // first working: not applied, not listed
      {S::working, false, true, S::working},                            // second: applied and a change
      {S::idle, false, false, S::working},                              // candidate idle
      {S::working, false, false, S::working},                           // candidate working again, count restarts
      {S::working, false, false, S::working},                           // applied, but not a change
      {S::waiting_confirmation, true, true, S::waiting_confirmation},   // at once
      {S::waiting_confirmation, true, false, S::waiting_confirmation},  // same menu again: nothing
      {S::error, false, true, S::error},                                // at once
  };
  int i = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(i++);
    auto r = update(s.state, s.menu);
    EXPECT_EQ(r.has_value(), s.returned);
    auto list = agents.list();
    // The trace has already raised i, so 1 is the first row. A single working reading lists
    // nothing yet, and that row's published state is therefore not compared.
    if (i == 1) {
      EXPECT_TRUE(list.empty());
      continue;
    }
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].state, s.published);
  }
}

// The third working reading returns nothing, yet the stored record gets a new time. Whoever needs
// the latest updated_at has to take it from list(), not from the returned records.
TEST_F(Registry, ReplacesTheRecordEvenWithoutAChange) {
  update(S::working);
  update(S::working);
  auto before = agents.list()[0].updated_at;
  EXPECT_FALSE(update(S::working));
  EXPECT_GT(agents.list()[0].updated_at, before);
}

// A change is judged by the state and by whether a menu is there, not by the menu's text. Going
// from Bash(ls) to Bash(rm x) returns nothing, so a caller has to read list() to see the new menu.
TEST_F(Registry, AnotherMenuInTheSameStateIsStoredButNotReturned) {
  ASSERT_TRUE(update(S::waiting_confirmation, true));
  menu = make_prompt("Bash(rm x)", "Do you want to proceed?", {"Yes", "No"});
  EXPECT_FALSE(update(S::waiting_confirmation, true));
  EXPECT_EQ(agents.list()[0].confirmation->action_summary, "Bash(rm x)");
  // A menu that goes while the state stays is a change.
  EXPECT_TRUE(update(S::waiting_confirmation, false));
}

// A key set for an unknown agent is dropped and creates no entry. One working reading is enough to
// make the entry, even though the agent is not listed yet.
TEST_F(Registry, HandledKeysNeedAnEntry) {
  agents.set_handled_key("ghost", "k");
  EXPECT_FALSE(agents.handled_key("ghost"));
  update(S::working);
  agents.set_handled_key("a", "k1");
  agents.set_handled_key("a", "k2");
  EXPECT_EQ(agents.handled_key("a"), "k2");
  agents.clear_handled_key("a");
  EXPECT_FALSE(agents.handled_key("a"));
}

// The count of readings goes with the entry, so after a removal one working reading is again too
// few to list the agent.
TEST_F(Registry, RemoveStartsAgainFromANewEntry) {
  update(S::working);
  update(S::working);
  agents.remove("a");
  EXPECT_TRUE(agents.list().empty());
  EXPECT_FALSE(update(S::working));
  EXPECT_TRUE(agents.list().empty());
}

TEST_F(Registry, RecordJsonHasItsKeysInOrder) {
  now = 7;
  // A waiting state is published at its first reading, so one call yields a record, stamped 7 by
  // the clock set just above.
  auto r = update(S::waiting_confirmation, true);
  ASSERT_TRUE(r);
  Json j = *r;
  std::vector<std::string> keys;
  // Collected in iteration order and compared as a list, so a Json type that sorted its keys would
  // fail here.
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "project", "provider", "state", "confirmation", "tail", "updated_at",
                                            "release", "release_checked", "first_prompt"}));
  EXPECT_EQ(j["state"], "waiting_confirmation");
  EXPECT_TRUE(j["first_prompt"].is_null());
  EXPECT_EQ(j["updated_at"], 7);
  EXPECT_EQ(j["release"], "");
  EXPECT_FALSE(j["release_checked"].get<bool>());
  auto w = agents.update_state("b", "/w", "codex", S::error, std::nullopt, {});
  // Without a menu the key stays in the object with a null value.
  EXPECT_TRUE(Json(*w)["confirmation"].is_null());
  // The program's release, once told, is published though nothing else changed.
  auto told = agents.update_state("b", "/w", "codex", S::error, std::nullopt, {}, ProgramRelease{"2.1.348", true});
  ASSERT_TRUE(told);
  EXPECT_EQ(Json(*told)["release"], "2.1.348");
  EXPECT_TRUE(Json(*told)["release_checked"].get<bool>());
  EXPECT_FALSE(agents.update_state("b", "/w", "codex", S::error, std::nullopt, {}, ProgramRelease{"2.1.348", true}));
  // So is a first prompt that could not be sent.
  auto left =
      agents.update_state("b", "/w", "codex", S::error, std::nullopt, {}, ProgramRelease{"2.1.348", true}, "left");
  ASSERT_TRUE(left);
  EXPECT_EQ(Json(*left)["first_prompt"], "left");
}

// Each call uses up an item number, whether or not the item is pushed. The key comes from the
// prompt alone, so two items built from the same prompt share it.
QueueItem item(const std::string& agent, const DetectedPrompt& p, bool flagged = false) {
  return new_queue_item(agent, "/w", "claude", p, flagged, prompt_key(p));
}

// If a were q5, b would be q6 although it is refused, c q7, and the item built after clear() q8:
// neither a refusal nor clearing the queue gives a number back.
TEST(Queue, ItemsCountOnEvenWhenRefused) {
  auto p = make_prompt("Bash(ls)", "Do you want to proceed?", {"Yes", "No"});
  EXPECT_EQ(prompt_key(p), "Bash(ls)|Do you want to proceed?");
  ApprovalQueue queue;
  auto a = item("a", p);
  auto b = item("a", p);
  auto c = item("b", p);
  // Skips the leading letter, on which stoull would throw.
  auto number = [](const QueueItem& i) { return std::stoull(i.item_id.substr(1)); };
  EXPECT_EQ(a.item_id[0], 'q');
  EXPECT_EQ(number(b), number(a) + 1);
  EXPECT_TRUE(queue.push_unique(a));
  EXPECT_FALSE(queue.push_unique(b));  // same agent, same menu
  EXPECT_TRUE(queue.push_unique(c));   // same menu of another agent
  EXPECT_EQ(queue.list_sorted().size(), 2u);
  queue.clear();
  EXPECT_EQ(number(item("a", p)), number(c) + 1);
  EXPECT_EQ(a.priority, 80);
  EXPECT_EQ(item("a", p, true).priority, 100);
}

TEST(Queue, SortsByPriorityThenAgeKeepingArrivalOrder) {
  auto p = make_prompt("s", "q?", {"Yes", "No"});
  ApprovalQueue queue;
  struct In {
    const char* agent;
    std::uint8_t priority;
    std::int64_t at;
  } in[] = {{"A", 80, 1000}, {"B", 100, 2000}, {"C", 80, 1000}, {"D", 100, 1500}};
  for (const auto& i : in) {
    auto it = item(i.agent, p);
    // Replaces the priority and time given at creation, so the order rests on the table alone.
    it.priority = i.priority;
    it.enqueued_at = i.at;
    queue.push_unique(it);
  }
  std::string order;
  for (auto& i : queue.list_sorted()) order += i.agent_id;
  // D and B come first with priority 100, D being older (1500 before 2000). A and C tie on 80 and
  // 1000, so they keep the order in which they were pushed.
  EXPECT_EQ(order, "DBAC");
}

TEST(Queue, TakeAndRemoveAgent) {
  auto p = make_prompt("s", "q?", {"Yes", "No"});
  auto p2 = make_prompt("t", "q?", {"Yes", "No"});
  ApprovalQueue queue;
  // The two items of agent a need different prompts: with the same one, the second would be
  // refused as a duplicate and the counts below would be one short.
  auto a1 = item("a", p), a2 = item("a", p2), b1 = item("b", p);
  queue.push_unique(a1);
  queue.push_unique(b1);
  queue.push_unique(a2);
  EXPECT_FALSE(queue.take("nope"));
  EXPECT_EQ(queue.list_sorted().size(), 3u);
  auto taken = queue.take(b1.item_id);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->agent_id, "b");
  // Taking an item removes it, so a second take with the same id finds nothing.
  EXPECT_FALSE(queue.take(b1.item_id));
  queue.remove_agent("nobody");
  EXPECT_EQ(queue.list_sorted().size(), 2u);
  queue.remove_agent("a");
  EXPECT_TRUE(queue.list_sorted().empty());
}

TEST(Queue, ItemJsonHasEightKeysAndNoPromptKey) {
  auto p = make_prompt("s", "q?", {"Yes", "No"});
  Json j = item("a", p, true);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"item_id", "agent_id", "project", "provider", "confirmation", "enqueued_at",
                                            "priority", "deny_flagged"}));
  EXPECT_EQ(j["priority"], 100);
  EXPECT_TRUE(j["confirmation"].is_object());
  EXPECT_EQ(to_compact_json(Json(QueueSnapshot{{}, true})), R"({"items":[],"kill_switch":true})");
  // A Bash command not known as bash will run it: the reason, for its card, after the eight.
  auto unresolved =
      new_queue_item("a", "/w", "claude", testing::make_tool_prompt("Bash", "x=rm; $x -rf build"), false, "k");
  // The key appears in the JSON once the reason is set; the plain item above lists eight keys
  // without it. The flag is a separate field and stays false, as passed in.
  unresolved.unresolved = command_unresolved(unresolved.confirmation);
  Json u(unresolved);
  EXPECT_EQ(u["unresolved"], "programme nommé par une expansion");
  EXPECT_FALSE(u["deny_flagged"].get<bool>());
}

// Both agents get the same prompt, so a removal that went by menu instead of by agent would show
// up as a missing item of b.
TEST(SessionEnd, ForgetsTheAgentItsItemsAndItsPromptOnly) {
  auto p = make_prompt("s", "q?", {"Yes", "No"});
  AgentRegistry agents;
  ApprovalQueue queue;
  PendingPrompts prompts;
  for (const char* id : {"a", "b"}) {
    agents.update_state(id, "/w", "claude", S::waiting_confirmation, p, {});
    queue.push_unique(item(id, p));
    queue_pending_prompt(prompts, id, "go", true);
  }
  forget_ended_agent_session(agents, queue, prompts, "a");
  ASSERT_EQ(agents.list().size(), 1u);
  EXPECT_EQ(agents.list()[0].id, "b");
  ASSERT_EQ(queue.list_sorted().size(), 1u);
  EXPECT_EQ(queue.list_sorted()[0].agent_id, "b");
  EXPECT_EQ(prompts.copy(), (std::map<std::string, PendingPrompt>{{"b", {"go", true}}}));
  forget_all_agent_sessions(agents, queue, prompts);
  EXPECT_TRUE(agents.list().empty());
  EXPECT_TRUE(queue.list_sorted().empty());
  EXPECT_TRUE(prompts.copy().empty());
}

struct PromptCase {
  const char* text;
  bool stored;
};

class QueuePrompt : public ::testing::TestWithParam<PromptCase> {};

// The session id belongs to no registered agent: a prompt is kept without checking that its
// session exists.
TEST_P(QueuePrompt, StoresTheTextUntrimmedUnlessItIsBlank) {
  const PromptCase& c = GetParam();
  PendingPrompts pending;
  queue_pending_prompt(pending, "no-session", c.text, true);
  auto prompts = pending.copy();
  if (c.stored) {
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts["no-session"], (PendingPrompt{c.text, true}));
  } else {
    EXPECT_TRUE(prompts.empty());
  }
}

// Blank covers Unicode white space too, here the ideographic space U+3000 and the no-break space
// U+00A0. The zero width space U+200B is not white space in Unicode, so that text is stored.
INSTANTIATE_TEST_SUITE_P(Texts, QueuePrompt,
                         ::testing::Values(PromptCase{"", false}, PromptCase{"   ", false},
                                           PromptCase{"\u3000\t\r\n\u00a0", false}, PromptCase{"  fix it  ", true},
                                           PromptCase{"\u200b", true}));

// The flag is replaced together with the text, so true becomes false with "two". The blank prompt
// that follows is ignored and does not erase what is pending.
TEST(PendingPrompts, ANewerPromptReplacesTheOlder) {
  PendingPrompts pending;
  queue_pending_prompt(pending, "s1", "one", true);
  queue_pending_prompt(pending, "s1", "two", false);
  queue_pending_prompt(pending, "s1", "  ", true);
  EXPECT_EQ(pending.copy(), (std::map<std::string, PendingPrompt>{{"s1", {"two", false}}}));
}

}  // namespace
}  // namespace varnolt
