// File-system steps that must not race with another program: folders created level by level,
// an exclusive file creation, and a rename that never replaces what it finds at the destination.
// Errors are the system's texts; EEXIST is told apart so that callers can word it themselves.
#pragma once

#include <filesystem>

#include "sys/result.hpp"

namespace varnolt {

struct FsError {
  int code = 0;  // errno
  std::string text() const;
};

using FsStatus = Result<void, FsError>;

// Creates the folder and every missing ancestor; an existing folder is fine.
FsStatus make_folders(const std::filesystem::path& folder);

// Creates the folder itself; fails with EEXIST when anything is there already.
FsStatus make_folder(const std::filesystem::path& folder);

// Creates an empty file; fails with EEXIST when anything is there already.
FsStatus make_empty_file(const std::filesystem::path& file);

// Renames without replacing: fails with EEXIST when the destination exists. Where the file
// system cannot refuse a replacement itself, the destination is checked just before renaming.
FsStatus rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Test seam: pretend the file system cannot rename without replacing.
void set_rename_no_replace_unsupported_for_tests(bool unsupported);

}  // namespace varnolt
