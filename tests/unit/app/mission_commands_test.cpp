// The mission-control readers through the command table, with and without a registered state.
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "ipc/args.hpp"
#include "mission/audit.hpp"
#include "support/call_runner.hpp"
#include "support/recording_app_handle.hpp"
#include "unit/mission/mission_test_support.hpp"

namespace varnolt {
namespace {

// Runs the commands against a state whose config folder is temporary. The test keeps its own
// pointer to that state so it can publish agents directly, without a session or a detection pass.
class MissionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>();
    state->config_dir = dir.path();
    app.store.manage(state);
  }
  varnolt::testing::CallOutcome call(const std::string& command, const std::string& args) {
    return varnolt::testing::run_call_text(table, app, command, args);
  }

  testing::TempFolder dir;
  varnolt::testing::RecordingAppHandle app;
  std::shared_ptr<AppState> state;
  Dispatcher table = build_command_table(app.store);
};

TEST_F(MissionCommands, ListAgentsReturnsThePublishedRecords) {
  // Neither key is an argument of the command, and a "state" sent by the caller does not replace
  // the managed one.
  auto out = call("mc_list_agents", R"({"state":1,"x":2})");
  ASSERT_TRUE(out.answered);
  EXPECT_TRUE(out.reply.ok);
  EXPECT_EQ(out.reply.json, "[]");
  auto menu = testing::make_prompt("Bash(ls)", "Do you want to proceed?", {"Yes", "No"});
  // A waiting agent with a menu is listed after this single update, while the working one below is
  // held back, so the list has one entry.
  state->agents->update_state("s1", "/w", "claude", AgentState::waiting_confirmation, menu, {"tail"});
  state->agents->update_state("s2", "/w", "codex", AgentState::working, std::nullopt, {});  // not yet published
  out = call("mc_list_agents", "{}");
  auto list = out.value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["id"], "s1");
  EXPECT_EQ(list[0]["confirmation"]["action_summary"], "Bash(ls)");
}

// Covers filters given as an object and as an array, then the ways a filter can fail to decode.
TEST_F(MissionCommands, ListAuditDecodesItsFilter) {
  // Writes entries with ts 1, 2 and 3, oldest first. Only the second has a rule as its source,
  // which the "auto" kind selects; the other two are "human". Answers come newest first, so a
  // limit of 2 keeps 3 and 2. The array filter puts the kind fourth and the limit fifth: "human"
  // leaves 3 and 1, and the limit of 1 keeps 3.
  for (int i = 1; i <= 3; ++i)
    ASSERT_TRUE(
        append_audit(dir.path(), {i, "a", "/w", "claude", "s", "allow", i == 2 ? "rule:p" : "human", "1", "sig"}));
  struct Case {
    const char* args;
    bool ok;
    std::string want;  // the ts of the entries, or the rejection
  } cases[] = {
      {R"({"filter":{}})", true, "3,2,1"},
      {R"({"filter":{"limit":2}})", true, "3,2"},
      {R"({"filter":{"source_kind":"auto"}})", true, "2"},
      {R"({"filter":[null,null,null,"human",1]})", true, "3"},
      {"{}", false,
       "invalid args `filter` for command `mc_list_audit`: command mc_list_audit missing required key filter"},
      {R"({"filter":null})", false,
       "invalid args `filter` for command `mc_list_audit`: invalid type: null, expected struct AuditFilter"},
      {R"({"filter":{"limit":-1}})", false,
       "invalid args `filter` for command `mc_list_audit`: invalid value: integer `-1`, expected u64"},
      {R"({"filter":{"limit":2.5}})", false,
       "invalid args `filter` for command `mc_list_audit`: invalid type: floating point `2.5`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto out = call("mc_list_audit", c.args);
    ASSERT_TRUE(out.answered);
    ASSERT_EQ(out.reply.ok, c.ok) << out.reply.json;
    // A rejection carries text and no list, so its row ends here.
    if (!c.ok) {
      EXPECT_EQ(varnolt::testing::rejection(out), c.want);
      continue;
    }
    std::string got;
    // Joins the ts values with commas, so entries 3 and 2 give "3,2" and one comparison checks
    // both choice and order.
    for (auto& e : out.value()) got += (got.empty() ? "" : ",") + std::to_string(e["ts"].get<std::int64_t>());
    EXPECT_EQ(got, c.want);
  }
}

// The filter sent is valid for mc_list_audit and ignored by mc_list_agents, which leaves the
// absent state as the sole reason to reject.
TEST(MissionCommandsWithoutState, AreRejected) {
  varnolt::testing::RecordingAppHandle app;
  auto table = build_command_table(app.store);
  for (const char* command : {"mc_list_agents", "mc_list_audit"}) {
    auto out = varnolt::testing::run_call_text(table, app, command, R"({"filter":{}})");
    ASSERT_TRUE(out.answered);
    EXPECT_FALSE(out.reply.ok);
    EXPECT_EQ(varnolt::testing::rejection(out), missing_state_text(command));
  }
}

}  // namespace
}  // namespace varnolt
