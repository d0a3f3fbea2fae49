/*
 * Thin wrappers over system calls that return the errno value as an FsError. Each one lets the
 * kernel decide whether a name is taken, and looks at the path itself only to interpret EEXIST or
 * when the kernel cannot refuse a replacement.
 */
#include "sys/fs_ops.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "sys/errors.hpp"

namespace varnolt {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> no_replace_unsupported{false};

bool is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// lstat does not follow links, so a dangling symbolic link counts as something that a rename would
// replace.
bool anything_at(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

FsStatus error(int code) { return std::unexpected(FsError{code}); }

// "a/b/" names the folder "a/b".
fs::path without_trailing_separators(const fs::path& path) {
  // Stops at one character, so "/" stays the root.
  std::string text = path.string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

}  // namespace

std::string FsError::text() const { return os_error_text(code); }

FsStatus make_folders(const fs::path& folder_in) {
  const fs::path folder = without_trailing_separators(folder_in);
  if (folder.empty()) return {};
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  int err = errno;
  if (err == EEXIST) return is_folder(folder) ? FsStatus{} : error(ENOTDIR);
  if (err != ENOENT) return error(err);
  // With only "a" present, "a/b/c" fails with ENOENT, the recursive call creates "a/b", and the
  // mkdir below is tried again. An empty parent or one equal to the folder ends the recursion.
  fs::path parent = folder.parent_path();
  if (parent.empty() || parent == folder) return error(err);
  if (auto made = make_folders(parent); !made) return made;
  if (::mkdir(folder.c_str(), 0777) == 0) return {};
  err = errno;
  // Another program may have created the folder since the first attempt; that is still success.
  if (err == EEXIST && is_folder(folder)) return {};
  return error(err);
}

FsStatus make_folder(const fs::path& folder) {
  if (::mkdir(without_trailing_separators(folder).c_str(), 0777) == 0) return {};
  return error(errno);
}

FsStatus make_empty_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return error(errno);
  ::close(fd);
  return {};
}

void set_rename_no_replace_unsupported_for_tests(bool unsupported) { no_replace_unsupported = unsupported; }

FsStatus rename_no_replace(const fs::path& from, const fs::path& to) {
  // Starting from EINVAL sends the test switch down the same fallback as a file system without the
  // flag.
  int err = EINVAL;
  if (!no_replace_unsupported) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    err = errno;
  }
  // Some file systems (and old kernels) cannot refuse a replacement themselves.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP) return error(err);
  if (anything_at(to)) return error(EEXIST);
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return error(errno);
}

}  // namespace varnolt
