// A variable this process sets for itself is kept from the programs it starts; one the user set
// is the user's: left as it is and inherited.
#include "sys/own_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace varnolt {
namespace {

std::optional<std::string> inherited_value(const std::string& name) {
  for (const auto& entry : inherited_environment())
    if (entry.starts_with(name + "=")) return entry.substr(name.size() + 1);
  return std::nullopt;
}

TEST(OwnEnvironment, OwnVariablesAreKeptFromChildrenTheUsersArePassedOn) {
  struct Case {
    std::string name;
    std::optional<std::string> users;
    std::string in_force;
    std::optional<std::string> inherited;
  };
  const Case cases[] = {
      {"VARNOLT_TEST_OWN_UNSET", std::nullopt, "mine", std::nullopt},
      {"VARNOLT_TEST_OWN_USERS", "theirs", "theirs", "theirs"},
      {"VARNOLT_TEST_OWN_EMPTY", "", "", ""},
  };
  g_setenv("VARNOLT_TEST_OTHER", "kept", TRUE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.users) g_setenv(c.name.c_str(), c.users->c_str(), TRUE);
    set_own_variable(c.name, "mine");
    EXPECT_EQ(g_getenv(c.name.c_str()), c.in_force);
    EXPECT_EQ(inherited_value(c.name), c.inherited);
    const auto& own = own_variable_names();
    EXPECT_EQ(std::count(own.begin(), own.end(), c.name), c.users ? 0 : 1);
  }
  EXPECT_EQ(inherited_value("VARNOLT_TEST_OTHER"), "kept");
}

}  // namespace
}  // namespace varnolt
