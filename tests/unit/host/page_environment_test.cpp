// The page's processes start with the engine collecting its whole heap and without the shader
// cache, unless the user chose otherwise; the programs the IDE starts inherit the user's values
// only, never the ones set for the page.
#include "host/page_environment.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "sys/own_environment.hpp"

namespace varnolt {
namespace {

// The value the variable had when this test program started: the user's.
std::optional<std::string> users_value(std::string_view name) {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string prefix = std::string(name) + "=";
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    if (all.compare(start, prefix.size(), prefix) == 0)
      return all.substr(start + prefix.size(), end - start - prefix.size());
    start = end + 1;
  }
  return std::nullopt;
}

TEST(PageEnvironment, ThePagesVariablesAreSetForThePageAndKeptFromOtherPrograms) {
  choose_page_environment();
  const auto inherited = inherited_environment();
  for (const PageVariable& variable : kPageVariables) {
    const std::string name(variable.name);
    SCOPED_TRACE(name);
    const auto users = users_value(name);
    const char* now = g_getenv(name.c_str());
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now, users.value_or(std::string(variable.value)));
    const bool passed_on = std::any_of(inherited.begin(), inherited.end(),
                                       [&](const std::string& e) { return e.starts_with(name + "="); });
    EXPECT_EQ(passed_on, users.has_value());
  }
}

}  // namespace
}  // namespace varnolt
