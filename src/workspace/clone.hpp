// Cloning a git repository into a new folder under a folder the user picked.
#pragma once

#include <string>
#include <string_view>

#include "sys/result.hpp"

namespace varnolt {

// The folder name a clone of url gets: the last "/"-separated part of the trimmed URL without
// its trailing "/" and ".git" endings; "URL de dépôt invalide." when nothing is left.
Result<std::string> clone_folder_name(std::string_view url);

// Clones url into dest_parent joined with the derived name and returns that path. Fails with the
// French texts, or with git's own error output.
Result<std::string> clone_repo(const std::string& url, const std::string& dest_parent);

}  // namespace varnolt
