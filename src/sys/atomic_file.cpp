#include "sys/atomic_file.hpp"

#include <chrono>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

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

Status write_all(int fd, std::string_view content, FileStep step, const fs::path& path) {
  if (int err = injected(step, path)) return fail(os_error_text(err));
  const char* p = content.data();
  std::size_t left = content.size();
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

Status sync_fd(int fd, const fs::path& path) {
  if (int err = injected(FileStep::sync, path)) return fail(os_error_text(err));
  if (::fsync(fd) != 0 && errno != EINVAL) return fail(os_error_text(errno));
  return {};
}

Status write_in_place(const fs::path& path, std::string_view content, mode_t mode) {
  if (int err = injected(FileStep::write_in_place, path)) return fail(os_error_text(err));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error_text(errno));
  auto written = write_all(fd, content, FileStep::write, path);
  if (written) written = sync_fd(fd, path);
  ::close(fd);
  return written;
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
    if (ec) return fail(ec.message());
  }

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(target, content, options.new_file_mode);
  // Replacing one name of a file with several links would cut it off from the others.
  if (exists && old.st_nlink > 1) return write_in_place(target, content, old.st_mode & 07777);

  std::string tmpl = (folder.empty() ? fs::path(".") : folder) / ("." + target.filename().string() + ".tmp-XXXXXX");
  int fd = -1;
  if (int err = injected(FileStep::create_temp, target)) {
    errno = err;
  } else {
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    // No temporary file can be made here (a read-only folder with a writable file, say).
    if (errno == EACCES || errno == EPERM || errno == EROFS)
      return write_in_place(target, content, exists ? (old.st_mode & 07777) : options.new_file_mode);
    return fail(os_error_text(errno));
  }

  auto cleanup = [&] {
    ::close(fd);
    ::unlink(tmpl.c_str());
  };
  if (exists) {
    ::fchmod(fd, old.st_mode & 07777);
    if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* not ours to give away: keep our owner */ }
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, options.new_file_mode & ~mask);
  }
  if (auto w = write_all(fd, content, FileStep::write, target); !w) {
    cleanup();
    return w;
  }
  if (auto s = sync_fd(fd, target); !s) {
    cleanup();
    return s;
  }
  ::close(fd);
  int err = injected(FileStep::rename, target);
  if (err == 0 && ::rename(tmpl.c_str(), target.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tmpl.c_str());
    return fail(os_error_text(err));
  }
  sync_folder(folder);
  return {};
}

fs::path keep_bad_file_aside(const fs::path& path) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  fs::path copy = path;
  copy += ".bad-" + std::to_string(ms);
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return {};
  int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return {};
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (!write_all(out, std::string_view(buf, static_cast<std::size_t>(n)), FileStep::write, copy)) {
      ok = false;
      break;
    }
  }
  ::fsync(out);
  ::close(out);
  ::close(in);
  if (!ok) {
    ::unlink(copy.c_str());
    return {};
  }
  std::cerr << "fichier illisible mis de côté : " << path.string() << " -> " << copy.string() << std::endl;
  return copy;
}

}  // namespace varnolt
