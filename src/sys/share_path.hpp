// The file-system boundary for paths in the WSL share form "\\wsl.localhost\<distro>\...".
// Here such a path lives under $VARNOLT_WSL_ROOT/<distro>/...; without that variable it names no
// file. Every file operation passes its path through file_system_path, so that a share path is
// never read as a relative name and no file is ever created from one.
#pragma once

#include <filesystem>
#include <string_view>

#include "sys/result.hpp"

namespace varnolt {

inline constexpr std::string_view kWslShareHost = "wsl.localhost";

// True for a path that starts with "\\wsl.localhost\" (host name in any letter case).
bool is_wsl_share_path(std::string_view path);

// The path to open: any other path unchanged; a share path mapped under $VARNOLT_WSL_ROOT with
// "\" turned into "/". A share path without the variable, or naming no distribution, fails with
// the system's "No such file or directory".
Result<std::filesystem::path> file_system_path(std::string_view path);

}  // namespace varnolt
