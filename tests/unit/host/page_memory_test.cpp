// The page's engine collects its whole heap each time, unless the user chose otherwise, and the
// choice leaves the environment as it found it.
#include "host/page_memory.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace varnolt {
namespace {

std::optional<std::string> variable() {
  const char* value = g_getenv(kPageCollectorVariable);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

void set_variable(const std::optional<std::string>& value) {
  if (value)
    g_setenv(kPageCollectorVariable, value->c_str(), TRUE);
  else
    g_unsetenv(kPageCollectorVariable);
}

TEST(PageMemory, TheWholeHeapIsCollectedWhileChosenUnlessTheUserChoseOtherwise) {
  struct Case {
    std::optional<std::string> users;
    std::string during;
  };
  const auto saved = variable();
  for (const Case& c : {Case{std::nullopt, "false"}, Case{"true", "true"}, Case{"false", "false"}}) {
    set_variable(c.users);
    {
      PageCollectorChoice choice;
      EXPECT_EQ(variable().value_or(""), c.during) << c.users.value_or("unset");
    }
    EXPECT_EQ(variable(), c.users) << "after, " << c.users.value_or("unset");
  }
  set_variable(saved);
}

}  // namespace
}  // namespace varnolt
