// Whether the command-line program of an agent provider can be found, on this machine or inside
// the WSL distribution of the workspace.
#pragma once

#include <string>

#include "workspace/target.hpp"

namespace varnolt {

// False for an unknown provider id (nothing is started then) and for every failure.
bool provider_available(const std::string& provider, const Target& target);

}  // namespace varnolt
