#include "sys/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <mutex>
#include <random>

#include "sys/errors.hpp"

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
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, create_mode);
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

// A temporary file beside target, created exclusively with mode (the umask applies), or -1 with
// errno set.
int create_temp_beside(const fs::path& target, mode_t mode, std::string& name_out) {
  if (int err = injected(FileStep::create_temp, target)) {
    errno = err;
    return -1;
  }
  thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  // Keep the temporary name within the length limit of a name, whatever the target's length.
  const std::string stem = target.filename().string().substr(0, 200);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    name_out = (folder / ("." + stem + ".tmp-" + suffix)).string();
    int fd = ::open(name_out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

void set_file_fault_for_tests(std::function<int(FileStep, const fs::path&)> fault) {
  std::lock_guard lock(fault_mutex);
  fault_hook = std::move(fault);
}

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
  // Replacing one name of a file with several links would cut it off from the others.
  if (exists && old.st_nlink > 1) return write_in_place(target, content, old_mode, options.exact_mode);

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
    // Owner first: a change of owner clears the set-id bits that the mode then restores.
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Not ours to give away (only root may): the new file keeps our owner.
    }
    if (!options.exact_mode) ::fchmod(fd, old_mode);
  }
  if (options.exact_mode) ::fchmod(fd, *options.exact_mode);
  if (auto w = write_all(fd, content, target); !w) return abandon(w);
  if (auto s = sync_fd(fd, target); !s) return abandon(s);
  ::close(fd);
  int err = injected(FileStep::rename, target);
  if (err == 0 && ::rename(temp.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return fail(os_error_text(err));
  }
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
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  for (int attempt = 0; attempt < 1000; ++attempt, ++ms) {
    fs::path copy = path;
    copy += std::string(suffix) + std::to_string(ms);
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(os_error_text(errno));
    }
    ::fchmod(fd, mode);
    Status written = write_all(fd, content, copy);
    if (written) written = sync_fd(fd, copy);
    ::close(fd);
    if (!written) {
      ::unlink(copy.c_str());
      return fail(written.error());
    }
    sync_folder(copy.parent_path());
    return copy;
  }
  return fail(os_error_text(EEXIST));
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
