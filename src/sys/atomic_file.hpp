// The one way the program replaces a file: a temporary file beside it, written and synced, then
// renamed over it, so that a crash or a full disk leaves the old file whole. Also the rule for a
// file of ours that fails to load: it is copied aside before anything replaces it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "sys/result.hpp"

namespace varnolt {

struct AtomicWriteOptions {
  bool create_parents = false;  // create missing folders of the file's parent first
  mode_t new_file_mode = 0644;  // for a file that does not exist yet (the umask applies)
};

// Replaces the content of path (through a symbolic link, its target). Keeps an existing file's
// mode and owner. Falls back to writing in place only where no temporary file can be made beside
// it or the file has several hard links. The error is the system's text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content,
                         AtomicWriteOptions options = {});

// Copies a file that exists but failed to load to "<name>.bad-<ms>", readable by the user only,
// with one line on standard error. Returns the copy's path (empty when nothing was copied).
std::filesystem::path keep_bad_file_aside(const std::filesystem::path& path);

// Failure seam for tests (tests run as root, where permissions never make a write fail): when
// set, called before each step; a non-zero errno value makes that step fail with it.
enum class FileStep { create_parents, create_temp, write, sync, rename, write_in_place };
void set_file_fault_for_tests(std::function<int(FileStep, const std::filesystem::path&)> fault);

}  // namespace varnolt
