// The command contract shared with the page's tests (tests/fixtures/commands/page_commands.json):
// every command the page sends is in the core's command table, and every facility call of the
// page is allowed to the window "main" on the program's own page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "app/commands.hpp"
#include "app/permissions.hpp"
#include "app/state_store.hpp"
#include "sys/json.hpp"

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

std::set<std::string> sent_by_the_page(const Json& contract) {
  std::set<std::string> names;
  for (const auto& call : contract.value("client", Json::array())) names.insert(call.at("command").get<std::string>());
  for (const auto& name : contract.value("direct", Json::array())) names.insert(name.get<std::string>());
  return names;
}

TEST(CommandContract, TheTableHoldsEveryCommandThePageSends) {
  const auto sent = sent_by_the_page(page_commands());
  ASSERT_FALSE(sent.empty());
  const StateStore store;  // the table's names do not depend on a registered state
  const Dispatcher table = build_command_table(store);
  for (const auto& name : sent) EXPECT_TRUE(table.has(name)) << name;
}

TEST(CommandContract, ThePermissionsAllowEveryFacilityCallOfThePage) {
  const auto facility = page_commands().value("facility", Json::array());
  ASSERT_FALSE(facility.empty());
  for (const auto& key : facility) {
    EXPECT_TRUE(facility_call_allowed(key.get<std::string>(), "main", true)) << key;
  }
}

}  // namespace
}  // namespace varnolt
