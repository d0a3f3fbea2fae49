/*
 * Keeps one process-wide list of the variable names set through set_own_variable and leaves those
 * names out when it copies environ for other programs.
 */
#include "sys/own_environment.hpp"

#include <glib.h>
#include <unistd.h>

#include <algorithm>

namespace varnolt {
namespace {

std::vector<std::string>& names() {
  static std::vector<std::string> set_here;
  return set_here;
}

bool is_own(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::find(names().begin(), names().end(), name) != names().end();
}

}  // namespace

void set_own_variable(std::string_view name, std::string_view value) {
  const std::string key(name);
  // A variable that was already set is not entered in the list either, which is what lets
  // inherited_environment pass it on.
  if (g_getenv(key.c_str()) != nullptr) return;
  g_setenv(key.c_str(), std::string(value).c_str(), TRUE);
  names().push_back(key);
}

const std::vector<std::string>& own_variable_names() { return names(); }

std::vector<std::string> inherited_environment() {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e)
    if (!is_own(*e)) env.emplace_back(*e);
  return env;
}

}  // namespace varnolt
