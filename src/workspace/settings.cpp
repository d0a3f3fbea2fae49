#include "workspace/settings.hpp"

namespace varnolt {

std::string McSettings::effective_level(const std::string& project) const {
  auto it = project_overrides.find(project);
  return it != project_overrides.end() ? it->second : auto_level;
}

}  // namespace varnolt
