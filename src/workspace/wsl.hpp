// WSL distributions: the list of installed ones, path conversion by the distribution's own
// wslpath, the share form of a Linux path, and whether a program exists inside a distribution.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sys/result.hpp"
#include "workspace/target.hpp"

namespace varnolt {

// The path to hand to the file system: local paths unchanged, WSL paths in their share form.
std::string resolve_path(const Target& target, const std::string& path);
std::string unc_to_linux_path(std::string_view distro, std::string_view path);

Result<std::vector<std::string>> wsl_list_distros();
Result<std::string> wsl_to_unc(const std::string& distro, const std::string& linux_path);
Result<std::string> wsl_to_linux(const std::string& distro, const std::string& win_path);
bool wsl_command_exists(const std::string& distro, const std::string& program);

}  // namespace varnolt
