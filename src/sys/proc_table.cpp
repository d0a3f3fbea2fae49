/*
 * Reads processes from the text files under /proc. SystemTable lists the pids and opens a
 * process's folder; the ProcDir it returns keeps that folder's descriptor and resolves each file
 * relative to it, so that a pid given to a newer process cannot redirect a later read. The
 * contents are picked apart by hand with leading_number, and a file that does not have the
 * expected form is reported as an error like a failed system call.
 */
#include "sys/proc_table.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "sys/errors.hpp"
#include "sys/unique_fd.hpp"

namespace varnolt {
namespace {

Result<std::string> read_at(int dir, const char* name) {
  UniqueFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  std::string text;
  char buffer[4096];
  // Read to the end of file in pieces, because files in /proc do not tell their length beforehand.
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      return fail(os_error_text(errno));  // ESRCH: the process ended while it was read
    }
  }
}

// The decimal number at the start of text (after blanks), or none.
std::optional<long> leading_number(std::string_view text) {
  std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return std::nullopt;
  text.remove_prefix(start);
  long value = 0;
  auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for long counts as none; text after the digits is ignored, so "1000 1001"
  // gives 1000.
  if (err != std::errc() || end == text.data()) return std::nullopt;
  return value;
}

class ProcDir final : public ProcessView {
 public:
  ProcDir(pid_t pid, UniqueFd dir) : pid_(pid), dir_(std::move(dir)) {}

  pid_t pid() const override { return pid_; }

  Result<ProcStat> stat() override {
    auto text = read_at(dir_.get(), "stat");
    if (!text) return fail(text.error());
    // After the command name, which may hold anything but ends at the last ')': state, ppid,
    // pgrp, session.
    auto close = text->rfind(')');
    // The state letter stands two places after the parenthesis, past one blank. Searching from the
    // end matters: in "7 (a) b) S 1 7 5" the first ')' belongs to the name.
    if (close == std::string::npos || close + 2 >= text->size()) return fail("stat illisible");
    std::string_view rest(*text);
    rest.remove_prefix(close + 2);
    ProcStat out;
    out.state = rest[0];
    std::optional<long> session;
    // Each turn drops one field. From "S 1 7 5" the turns leave "1 7 5", "7 5" and "5", so the
    // session is read on the third.
    for (int field = 0; field < 3 && !rest.empty(); ++field) {
      std::size_t space = rest.find(' ');
      rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
      if (field == 2) session = leading_number(rest);
    }
    if (!session) return fail("stat illisible");
    out.session = static_cast<pid_t>(*session);
    return out;
  }

  Result<ProcOwner> owner() override {
    auto text = read_at(dir_.get(), "status");
    if (!text) return fail(text.error());
    // The line feed in the pattern ties the match to the start of a line; with it the pattern is
    // five characters long, the amount skipped below.
    auto at = text->find("\nUid:");
    if (at == std::string::npos) return fail("status illisible");
    std::string_view line(*text);
    line.remove_prefix(at + 5);
    auto real = leading_number(line);
    // Steps over the blanks and then over the real id, so that the effective id comes next. The
    // searches give npos when nothing is found, and remove_prefix must not go past the end, hence
    // the std::min.
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    line.remove_prefix(std::min(line.size(), line.find_first_of(" \t")));
    auto effective = leading_number(line);
    if (!real || !effective) return fail("status illisible");
    return ProcOwner{static_cast<uid_t>(*real), static_cast<uid_t>(*effective)};
  }

  Result<std::optional<std::string>> start_environment(std::string_view name) override {
    auto text = read_at(dir_.get(), "environ");
    if (!text) return fail(text.error());
    // An ended process answers an empty environment rather than an error: tell it by its folder.
    if (text->empty()) {
      // A process that still answers here goes on with an empty text and ends in "no such
      // variable", not in an error.
      if (auto alive = stat(); !alive) return fail(alive.error());
    }
    std::string_view rest(*text);
    while (!rest.empty()) {
      std::size_t end = rest.find('\0');
      std::string_view entry = rest.substr(0, end);
      // Entries are separated by NUL bytes. Requiring '=' right after the name keeps a search for
      // PATH from matching PATHS=x.
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
        return std::optional<std::string>(std::string(entry.substr(name.size() + 1)));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return std::optional<std::string>();
  }

  Result<std::vector<dev_t>> devices_held() override {
    UniqueFd fds(::openat(dir_.get(), "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fds) return fail(os_error_text(errno));
    // On success the stream takes over the descriptor and closedir closes it; on failure fds still
    // owns it and closes it on return.
    DIR* dir = ::fdopendir(fds.get());
    if (!dir) return fail(os_error_text(errno));
    (void)fds.release();  // the stream owns it now
    std::vector<dev_t> devices;
    while (dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      struct stat st {};
      // Without AT_SYMLINK_NOFOLLOW the link is followed, so st describes the open file itself. A
      // descriptor that cannot be examined is skipped, and a device held by several descriptors is
      // listed once for each.
      if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISCHR(st.st_mode)) devices.push_back(st.st_rdev);
    }
    ::closedir(dir);
    return devices;
  }

  Status signal(int sig) override {
    // The pidfd must be opened before the folder is asked: the other way round, the process could
    // end and its pid be reused between the check and the opening.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    if (!pidfd) return fail(os_error_text(errno));
    // The pidfd names whoever holds the pid now. While the process opened still answers through
    // its folder it holds the pid, so the two are the same process.
    if (auto alive = read_at(dir_.get(), "stat"); !alive) return fail(alive.error());
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), sig, nullptr, 0) != 0) return fail(os_error_text(errno));
    return {};
  }

 private:
  pid_t pid_;
  UniqueFd dir_;
};

class SystemTable final : public ProcessTable {
 public:
  Result<std::vector<pid_t>> pids() override {
    DIR* proc = ::opendir("/proc");
    if (!proc) return fail(os_error_text(errno));
    std::vector<pid_t> out;
    const pid_t self = ::getpid();
    while (dirent* entry = ::readdir(proc)) {
      char* end = nullptr;
      // Names such as "self" convert to 0 and names with trailing letters leave end short of the
      // terminator, so only wholly numeric entries pass.
      long pid = std::strtol(entry->d_name, &end, 10);
      if (pid > 0 && *end == '\0' && pid != self) out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    return out;
  }

  Result<std::unique_ptr<ProcessView>> open(pid_t pid) override {
    std::string path = "/proc/" + std::to_string(pid);
    // This descriptor ties the view to the process: the path is resolved just once, here.
    UniqueFd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return fail(os_error_text(errno));
    return std::unique_ptr<ProcessView>(std::make_unique<ProcDir>(pid, std::move(dir)));
  }
};

}  // namespace

ProcessTable& system_process_table() {
  static SystemTable table;
  return table;
}

}  // namespace varnolt
