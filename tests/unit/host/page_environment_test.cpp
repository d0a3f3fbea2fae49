// The page's processes start with the engine collecting its whole heap and without the shader
// cache, unless the user chose otherwise, and the environment is left as it was found.
#include "host/page_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnolt {
namespace {

std::optional<std::string> variable(const std::string& name) {
  const char* value = g_getenv(name.c_str());
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_variable(const std::string& name, const std::optional<std::string>& value) {
  if (value)
    g_setenv(name.c_str(), value->c_str(), TRUE);
  else
    g_unsetenv(name.c_str());
}

TEST(PageEnvironment, EachVariableIsSetWhileChosenUnlessTheUserChoseOtherwise) {
  struct Case {
    std::string name;
    std::optional<std::string> users;
    std::string during;
  };
  const Case cases[] = {
      {"JSC_useGenerationalGC", std::nullopt, "false"},
      {"JSC_useGenerationalGC", "true", "true"},
      {"JSC_useGenerationalGC", "false", "false"},
      {"MESA_SHADER_CACHE_DISABLE", std::nullopt, "true"},
      {"MESA_SHADER_CACHE_DISABLE", "false", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + c.users.value_or("unset"));
    const auto saved = variable(c.name);
    set_variable(c.name, c.users);
    {
      PageEnvironment page;
      EXPECT_EQ(variable(c.name).value_or(""), c.during);
    }
    EXPECT_EQ(variable(c.name), c.users);
    set_variable(c.name, saved);
  }
}

}  // namespace
}  // namespace varnolt
