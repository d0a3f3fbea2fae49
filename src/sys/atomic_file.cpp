#include "sys/atomic_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>

#include "sys/errors.hpp"
#include "sys/fs_ops.hpp"

namespace varnolt {
namespace fs = std::filesystem;
namespace {

std::mutex fault_mutex;
std::function<int(FileStep, const fs::path&)> fault_hook;

int injected(FileStep step, const fs::path& path) {
  std::lock_guard lock(fault_mutex);
  return fault_hook ? fault_hook(step, path) : 0;
}

// Follows symbolic links to the file that is really written (a dangling link names its target).
fs::path final_target(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current;
    fs::path next = fs::read_symlink(current, ec);
    if (ec) return current;
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return current;
}

Status write_raw(int fd, const char* p, std::size_t left) {
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return {};
}

Status write_all(int fd, std::string_view content, const fs::path& path) {
  if (int err = injected(FileStep::write, path)) {
    (void)write_raw(fd, content.data(), content.size() / 2);  // cut short part-way
    return fail(os_error_text(err));
  }
  return write_raw(fd, content.data(), content.size());
}

Status sync_fd(int fd, const fs::path& path) {
  if (int err = injected(FileStep::sync, path)) return fail(os_error_text(err));
  // EINVAL: a special file that cannot be synced; there is nothing more to make durable.
  if (::fsync(fd) != 0 && errno != EINVAL) return fail(os_error_text(errno));
  return {};
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Rewrites the file under its own name: the last resort for a file with several links (each keeps
// seeing it) or where no temporary file can be made. For a regular file the space is reserved
// first and the content is written over the old one before the file is cut to its new length,
// so a full disk fails before any old byte is lost.
Status write_in_place(const fs::path& path, std::string_view content, mode_t create_mode,
                      std::optional<mode_t> exact_mode) {
  if (int err = injected(FileStep::write_in_place, path)) return fail(os_error_text(err));
  // O_NONBLOCK: a FIFO without a reader fails at once instead of holding the caller for good.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, create_mode);
  if (fd < 0) return fail(os_error_text(errno));
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  auto done = [&](Status status) {
    ::close(fd);
    return status;
  };
  if (regular && !content.empty() && ::fallocate(fd, 0, 0, static_cast<off_t>(content.size())) != 0) {
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return done(fail(os_error_text(errno)));
    // Other errors: the file system cannot reserve space; write as it is.
  }
  if (auto w = write_all(fd, content, path); !w) return done(w);
  if (regular && ::ftruncate(fd, static_cast<off_t>(content.size())) != 0) return done(fail(os_error_text(errno)));
  if (exact_mode) ::fchmod(fd, *exact_mode);
  return done(sync_fd(fd, path));
}

constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTempSuffixLength = 8;

// The start of the temporary names of target: ".<name>.tmp-", the name cut to stay within the
// length limit of a name whatever the target's length.
std::string temp_prefix(const fs::path& target) { return "." + target.filename().string().substr(0, 200) + ".tmp-"; }

fs::path folder_of(const fs::path& path) { return path.parent_path().empty() ? fs::path(".") : path.parent_path(); }

bool is_temp_name_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + kTempSuffixLength) return false;
  return name.substr(prefix.size()).find_first_not_of(kTempLetters) == std::string_view::npos;
}

// A temporary file in folder named prefix + 8 random letters, created exclusively with mode (the
// umask applies) and locked for as long as it is open, or -1 with errno set. The lock tells a
// save in progress from one that was killed midway.
int create_temp(const fs::path& folder, const std::string& prefix, mode_t mode, std::string& name_out) {
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (std::size_t i = 0; i < kTempSuffixLength; ++i) suffix += kTempLetters[random() % (sizeof kTempLetters - 1)];
    name_out = (folder / (prefix + suffix)).string();
    int fd = ::open(name_out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

int create_temp_beside(const fs::path& target, mode_t mode, std::string& name_out) {
  if (int err = injected(FileStep::create_temp, target)) {
    errno = err;
    return -1;
  }
  return create_temp(folder_of(target), temp_prefix(target), mode, name_out);
}

// Removes the temporaries of target that earlier saves left behind when they were killed
// midway: files of ours under target's temporary names that no save holds locked any more.
void remove_stale_temps(const fs::path& target) {
  const fs::path folder = folder_of(target);
  const std::string prefix = temp_prefix(target);
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const uid_t self = ::geteuid();
  while (dirent* entry = ::readdir(dir)) {
    if (!is_temp_name_of(entry->d_name, prefix)) continue;
    int fd = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == self && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

void set_file_fault_for_tests(std::function<int(FileStep, const fs::path&)> fault) {
  std::lock_guard lock(fault_mutex);
  fault_hook = std::move(fault);
}

int file_fault_for(FileStep step, const fs::path& path) { return injected(step, path); }

Status write_file_atomic(const fs::path& path, std::string_view content, AtomicWriteOptions options) {
  const fs::path target = final_target(path);
  const fs::path folder = target.parent_path();

  if (options.create_parents && !folder.empty()) {
    if (int err = injected(FileStep::create_parents, folder)) return fail(os_error_text(err));
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(os_error_text(ec.value()));
  }

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  const mode_t old_mode = exists ? (old.st_mode & 07777) : 0;
  if (exists && !S_ISREG(old.st_mode))
    return write_in_place(target, content, options.new_file_mode, options.exact_mode);
  // Replacing grants nothing that writing in place would not: a file we may not write (mode 0444,
  // say, in a folder we may write into) is refused with the system's text.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return fail(os_error_text(errno));
  // Replacing one name of a file with several links would cut it off from the others.
  if (exists && old.st_nlink > 1) return write_in_place(target, content, old_mode, options.exact_mode);
  remove_stale_temps(target);

  std::string temp;
  // An existing file's content is first written into a file only its owner can read; its own
  // mode is given back before the rename.
  int fd = create_temp_beside(target, exists || options.exact_mode ? 0600 : options.new_file_mode, temp);
  if (fd < 0) {
    // No temporary file can be made here (a folder we may not write into, holding a file we may).
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return write_in_place(target, content, exists ? old_mode : options.new_file_mode, options.exact_mode);
    return fail(os_error_text(errno));
  }
  auto abandon = [&](Status status) {
    ::close(fd);
    ::unlink(temp.c_str());
    return status;
  };
  if (exists) {
    // Owner first: a change of owner clears the set-id bits that the mode then restores. An
    // owner or group we cannot give the new file (another user's file, only root may) would
    // make the file ours: it is written in place instead, and keeps them.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return write_in_place(target, content, old_mode, options.exact_mode);
    }
    if (!options.exact_mode) ::fchmod(fd, old_mode);
  }
  if (options.exact_mode) ::fchmod(fd, *options.exact_mode);
  if (auto w = write_all(fd, content, target); !w) return abandon(w);
  if (auto s = sync_fd(fd, target); !s) return abandon(s);
  // Renamed while still open, so that the temporary stays locked until it has its final name.
  int err = injected(FileStep::rename, target);
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) return abandon(fail(os_error_text(err)));
  ::close(fd);
  sync_folder(folder);
  return {};
}

Result<std::string> read_file_text(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return fail(os_error_text(err));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

Result<fs::path> write_copy_aside(const fs::path& path, std::string_view suffix, std::string_view content,
                                  mode_t mode) {
  // Written whole under a temporary name of the original's, then given its name without replacing
  // anything: a copy is never seen cut short, and a killed copy is cleared by the next save.
  remove_stale_temps(path);
  std::string temp;
  int fd = create_temp(folder_of(path), temp_prefix(path), mode & 0600, temp);
  if (fd < 0) return fail(os_error_text(errno));
  auto abandon = [&](const std::string& error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(error);
  };
  ::fchmod(fd, mode);
  fs::path copy_name = path;  // the copy as the failure seam knows it: its name without the time
  copy_name += suffix;
  if (auto w = write_all(fd, content, copy_name); !w) return abandon(w.error());
  if (auto s = sync_fd(fd, copy_name); !s) return abandon(s.error());
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    fs::path copy = path;
    copy += std::string(suffix) + std::to_string(ms);
    auto named = rename_no_replace(temp, copy);
    if (!named && named.error().code == EEXIST) continue;
    if (!named) return abandon(named.error().text());
    ::close(fd);
    sync_folder(folder_of(copy));
    return copy;
  }
  return abandon(os_error_text(EEXIST));
}

Result<fs::path> keep_bad_file_aside(const fs::path& path, std::string_view content) {
  auto copy = write_copy_aside(path, ".bad-", content, 0600);
  if (!copy) return copy;
  std::cerr << "fichier illisible mis de côté : " << path.string() << " -> " << copy->string() << std::endl;
  return copy;
}

Result<fs::path> keep_bad_file_aside(const fs::path& path) {
  auto content = read_file_text(path);
  if (!content) return fail(content.error());
  return keep_bad_file_aside(path, *content);
}

}  // namespace varnolt
