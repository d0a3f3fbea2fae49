#include "host/page_environment.hpp"

#include <glib.h>

#include <string>

namespace varnolt {

PageEnvironment::PageEnvironment() {
  for (const PageVariable& variable : kPageVariables) {
    const std::string name(variable.name);
    if (g_getenv(name.c_str()) != nullptr) continue;
    g_setenv(name.c_str(), std::string(variable.value).c_str(), TRUE);
    chosen_.push_back(variable.name);
  }
}

PageEnvironment::~PageEnvironment() {
  for (std::string_view name : chosen_) g_unsetenv(std::string(name).c_str());
}

}  // namespace varnolt
