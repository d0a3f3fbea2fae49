// The command contract shared with the page's tests (tests/fixtures/commands/page_commands.json):
// every command the page sends is in the core's command table, the core reads the
// acknowledgements as the page sends them, every facility call of the page is allowed to the
// window "main" on the program's own page, each agent program is one row of the core's table and
// one of the page's (web/src/kit/providers.js, checked against the same rows by its own test), and
// the mission-control defaults are those the page starts from.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/permissions.hpp"
#include "app/state.hpp"
#include "app/state_store.hpp"
#include "support/call_runner.hpp"
#include "support/recording_app_handle.hpp"
#include "sys/json.hpp"
#include "terminal/provider.hpp"
#include "workspace/settings.hpp"

namespace varnolt {
namespace {

Json page_commands() {
  std::ifstream in(std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/commands/page_commands.json");
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = parse_json(text.str());
  if (!parsed) ADD_FAILURE() << "page_commands.json: " << parsed.error();
  return parsed ? *parsed : Json::object();
}

// The program's commands the page's client sends; its facility calls (the folder picker) go to the
// host's facilities, not to the command table.
std::set<std::string> sent_by_the_page(const Json& contract) {
  std::set<std::string> facility;
  for (const auto& name : contract.value("facility", Json::array())) facility.insert(name.get<std::string>());
  std::set<std::string> names;
  for (const auto& call : contract.value("client", Json::array())) {
    auto name = call.at("command").get<std::string>();
    if (!facility.contains(name)) names.insert(std::move(name));
  }
  return names;
}

TEST(CommandContract, TheTableHoldsEveryCommandThePageSends) {
  const auto sent = sent_by_the_page(page_commands());
  ASSERT_FALSE(sent.empty());
  const StateStore store;  // the table's names do not depend on a registered state
  const Dispatcher table = build_command_table(store);
  for (const auto& name : sent) EXPECT_TRUE(table.has(name)) << name;
}

// The acknowledgements as the page sends them decode in the core: with no session running, each
// entry is answered as an unknown session, never as malformed.
TEST(CommandContract, TheCoreReadsTheAcknowledgementsThePageSends) {
  std::vector<Json> sent;
  for (const auto& call : page_commands().value("client", Json::array()))
    if (call.at("command") == "pty_ack") sent.push_back(call.at("sent"));
  ASSERT_FALSE(sent.empty());
  testing::RecordingAppHandle app;
  app.store.manage(std::make_shared<AppState>());
  for (const auto& args : sent) {
    const auto out = testing::run_call_text(build_command_table(app.store), app, "pty_ack", to_compact_json(args));
    ASSERT_TRUE(out.handled && out.answered) << args;
    const std::string answer = testing::rejection(out);
    EXPECT_TRUE(answer.starts_with("session PTY inconnue : ")) << args << " answered " << answer;
  }
}

TEST(CommandContract, ThePermissionsAllowEveryFacilityCallOfThePage) {
  const auto facility = page_commands().value("facility", Json::array());
  ASSERT_FALSE(facility.empty());
  for (const auto& key : facility) {
    EXPECT_TRUE(facility_call_allowed(key.get<std::string>(), "main", true)) << key;
  }
}

TEST(CommandContract, EachProgramIsOneRowOnBothSides) {
  const auto listed = page_commands().value("providers", Json::array());
  ASSERT_FALSE(listed.empty());
  testing::RecordingAppHandle app;
  const auto out = testing::run_call_text(build_command_table(app.store), app, "provider_specs", "{}");
  ASSERT_TRUE(out.handled && out.answered && out.reply.ok) << out.reply.json;
  std::vector<std::pair<std::string, std::string>> answered;
  for (const auto& spec : out.value())
    answered.emplace_back(spec.at("provider").get<std::string>(), spec.at("label").get<std::string>());
  std::vector<std::pair<std::string, std::string>> expected;
  for (const auto& row : listed)
    expected.emplace_back(row.at("id").get<std::string>(), row.at("tab").get<std::string>());
  EXPECT_EQ(answered, expected);
  std::vector<std::pair<std::string, std::string>> rows;
  for (const ProviderRow& row : provider_rows()) rows.emplace_back(row.id, row.label);
  EXPECT_EQ(rows, expected);
}

TEST(CommandContract, TheMissionSettingsOfAFreshInstallAreThoseThePageAssumes) {
  const auto defaults = page_commands().value("mc_defaults", Json());
  ASSERT_TRUE(defaults.is_object());
  EXPECT_EQ(to_compact_json(Json(McSettings{})), to_compact_json(defaults));
  EXPECT_EQ(to_compact_json(Json(load_settings(std::filesystem::path(VARNOLT_BINARY_DIR) / "no-such-folder").mc)),
            to_compact_json(defaults));
}

}  // namespace
}  // namespace varnolt
