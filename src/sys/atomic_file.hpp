// The one way the program replaces a file: a temporary file beside it, written and synced, then
// renamed over it, so that a crash or a full disk leaves the old file whole. Also the rule for a
// file of ours that fails to load: it is copied aside before anything replaces it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sys/result.hpp"

namespace varnolt {

struct AtomicWriteOptions {
  bool create_parents = false;  // create missing folders of the file's parent first
  mode_t new_file_mode = 0644;  // for a file that does not exist yet (the umask applies)
  // When set, the file ends with exactly this mode, whether it existed before or not (for
  // copies of files that can hold secrets).
  std::optional<mode_t> exact_mode;
};

// Replaces the content of path (through a symbolic link, its target). Keeps an existing file's
// mode and owner; a file the caller may not write is refused, as writing in place would be.
// Falls back to writing in place only where no temporary file can be made beside it, the file
// has several hard links, or its owner or group cannot be given to a new file; in place, the
// space is reserved before the first byte is overwritten, so that a full disk fails the write
// with the old content whole. Temporaries of the same file that killed saves left behind are
// removed first. The error is the system's text.
Status write_file_atomic(const std::filesystem::path& path, std::string_view content, AtomicWriteOptions options = {});

// The whole content of a file, or the system's text when it cannot be read.
Result<std::string> read_file_text(const std::filesystem::path& path);

// Writes content to a new file named path + suffix + the current time in milliseconds (a later
// millisecond when that name is taken), with exactly the given mode: written whole under a
// temporary name first, so that the copy never exists cut short. Never replaces a file.
Result<std::filesystem::path> write_copy_aside(const std::filesystem::path& path, std::string_view suffix,
                                               std::string_view content, mode_t mode);

// Keeps a file of ours that exists but failed to load: its content (as read, or read here) goes
// to "<name>.bad-<ms>" beside it, readable by the user only, with one line on standard error, so
// that the save that replaces it loses nothing. The error is the system's text.
Result<std::filesystem::path> keep_bad_file_aside(const std::filesystem::path& path, std::string_view content);
Result<std::filesystem::path> keep_bad_file_aside(const std::filesystem::path& path);

// Failure seam for tests (tests run as root, where permissions never make a write fail): when
// set, called before each step with the path it works on; a non-zero errno value makes that step
// fail with it. A failing `write` step first writes half of the bytes, as a write cut short by a
// full disk or a crash would. `append` is a line appended to a log (the audit's), which the
// appender cuts short the same way.
enum class FileStep { create_parents, create_temp, write, sync, rename, write_in_place, append };
void set_file_fault_for_tests(std::function<int(FileStep, const std::filesystem::path&)> fault);
// What the seam says of a step of another writer of files: 0, or the errno value it fails with.
int file_fault_for(FileStep step, const std::filesystem::path& path);

}  // namespace varnolt
