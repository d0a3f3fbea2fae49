#include "terminal/pty.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "sys/errors.hpp"
#include "sys/own_environment.hpp"
#include "sys/spawn.hpp"

namespace varnolt {
namespace {

// How long the reader keeps draining after the program exited: output still in flight arrives
// within the silence window; a background job that keeps writing cannot hold it past the cap.
constexpr std::chrono::milliseconds kDrainSilence{100};
constexpr std::chrono::milliseconds kDrainCap{1000};

int pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int pidfd, int sig) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

std::string error_with(const std::string& what, int err) { return os_error_text(err) + " (" + what + ")"; }

bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::optional<std::string> nul_refusal(const PtyCommand& command) {
  if (has_nul(command.program)) return "le programme";
  for (const auto& arg : command.args)
    if (has_nul(arg)) return "un argument";
  if (command.cwd && has_nul(*command.cwd)) return "le dossier de travail";
  for (const auto& [name, value] : command.env)
    if (has_nul(name) || has_nul(value)) return "la variable d'environnement " + name.substr(0, name.find('\0'));
  return std::nullopt;
}

}  // namespace

// ---- environment and program lookup

std::vector<std::string> child_environment(const EnvPairs& pairs) {
  std::vector<std::string> env = inherited_environment();
  auto set = [&env](const std::string& name, const std::string& value) {
    std::string prefix = name + "=";
    for (auto& entry : env)
      if (entry.compare(0, prefix.size(), prefix) == 0) {
        entry = prefix + value;
        return;
      }
    env.push_back(prefix + value);
  };
  set("TERM", "xterm-256color");
  // The page's terminal draws 24-bit colour; programs learn it from COLORTERM. A value the user
  // chose is theirs to keep.
  const bool colorterm_set =
      std::any_of(env.begin(), env.end(), [](const std::string& e) { return e.rfind("COLORTERM=", 0) == 0; });
  if (!colorterm_set) env.emplace_back("COLORTERM=truecolor");
  for (const auto& [name, value] : pairs) set(name, value);
  return env;
}

Result<std::string> find_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.empty()) return fail(error_with(program, ENOENT));
  if (program.find('/') != std::string::npos) return program;
  std::string path = "/bin:/usr/bin";
  for (const auto& entry : env)
    if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
  int err = ENOENT;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t colon = path.find(':', start);
    std::string folder = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    start = colon == std::string::npos ? path.size() + 1 : colon + 1;
    if (folder.empty()) continue;  // an empty entry would search the working folder
    std::string candidate = std::move(folder);
    candidate.append("/").append(program);
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    err = EACCES;
  }
  return fail(error_with(program, err));
}

// ---- the child

PtyChild::PtyChild(pid_t pid, PtyFd pidfd, dev_t tty_device, std::string mark, SessionEnd end)
    : pid_(pid), pidfd_(std::move(pidfd)), tty_device_(tty_device), mark_(std::move(mark)), end_(end) {}

SessionMembers PtyChild::members() const {
  return {
      .leader = pid_, .by_session_id = session_id_is_ours(), .tty_device = tty_device_, .mark = mark_, .skip = pid_};
}

struct PtyChild::Held {
  std::vector<PtyChild*> children;  // each once, in the order of their locks
  std::vector<std::unique_lock<std::mutex>> locks;
  std::vector<SessionMembers> members;  // of the children whose end reaches every process
};

PtyChild::Held PtyChild::hold(std::span<PtyChild* const> children) {
  Held held;
  held.children.assign(children.begin(), children.end());
  std::erase(held.children, nullptr);
  std::sort(held.children.begin(), held.children.end(), std::less<>());
  held.children.erase(std::unique(held.children.begin(), held.children.end()), held.children.end());
  for (PtyChild* child : held.children) {
    held.locks.emplace_back(child->mutex_);
    if (child->end_ == SessionEnd::every_process) held.members.push_back(child->members());
  }
  return held;
}

// Whether the session's processes can still be told by their session id. Until the program is
// reaped its pid, and so the session id, is ours. After that, while any process of the session
// lives, the kernel keeps the pid from being given out again (a session id holds it); once the
// pid names some other process, the session is gone and its id may belong to a newer one.
// Jobs that left the terminal (`nohup cmd >/dev/null 2>&1 &`) are found only this way.
bool PtyChild::session_id_is_ours() const {
  if (!reaped_) return true;
  return ::kill(pid_, 0) != 0 && errno == ESRCH;
}

void PtyChild::signal_sessions(std::span<PtyChild* const> children, int sig, ProcessTable& processes) {
  Held held = hold(children);
  for (PtyChild* child : held.children) {
    if (child->reaped_) continue;
    pidfd_send_signal(child->pidfd_.get(), sig);
    // As a terminal's hang-up does: a stopped shell runs again to take it.
    if (sig == SIGHUP && child->end_ == SessionEnd::hang_up) pidfd_send_signal(child->pidfd_.get(), SIGCONT);
  }
  (void)signal_members(processes, held.members, sig);
}

bool PtyChild::members_alive(std::span<PtyChild* const> children, ProcessTable& processes) {
  Held held = hold(children);
  auto found = signal_members(processes, held.members, std::nullopt);
  return std::any_of(found.begin(), found.end(), [](std::size_t n) { return n > 0; });
}

void PtyChild::signal_session(int sig) {
  PtyChild* self = this;
  signal_sessions(std::span(&self, 1), sig);
}

bool PtyChild::session_alive() {
  pollfd p{pidfd_.get(), POLLIN, 0};
  bool program_exited = ::poll(&p, 1, 0) == 1;
  if (!program_exited) return true;
  PtyChild* self = this;
  return members_alive(std::span(&self, 1));
}

bool PtyChild::reap_locked(bool block) {
  if (reaped_) return true;
  siginfo_t info{};
  int flags = WEXITED | (block ? 0 : WNOHANG);
  int rc;
  do {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get()), &info, flags);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // ECHILD: someone else reaped it; nothing is left to wait for.
    if (errno == ECHILD) reaped_ = true;
    return reaped_;
  }
  if (info.si_pid == 0) return false;
  reaped_ = true;
  status_ = info.si_status;
  return true;
}

bool PtyChild::try_reap() {
  std::lock_guard lock(mutex_);
  return reap_locked(false);
}

std::optional<int> PtyChild::exit_status() {
  std::lock_guard lock(mutex_);
  return status_;
}

void PtyChild::kill_and_reap_now() {
  signal_session(SIGKILL);
  std::lock_guard lock(mutex_);
  reap_locked(true);
}

// ---- the reader

ssize_t PtyReader::read_once(char* buf, std::size_t size) {
  if (!backlog_) return ::read(fd_.get(), buf, size);
  backlog_->begin_read();
  ssize_t n = ::read(fd_.get(), buf, size);
  const int err = errno;
  backlog_->end_read(n > 0 ? static_cast<std::size_t>(n) : 0);
  errno = err;
  return n;
}

std::size_t PtyReader::read(char* buf, std::size_t size) {
  if (!fd_) return 0;
  while (true) {
    int timeout = -1;
    if (exited_) {
      auto left = drain_until_ - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return 0;
      timeout = static_cast<int>(std::min<std::chrono::milliseconds>(
                                     std::chrono::duration_cast<std::chrono::milliseconds>(left), kDrainSilence)
                                     .count());
    }
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {exited_ ? -1 : child_->pidfd(), POLLIN, 0}};
    int ready = ::poll(fds, 2, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (ready == 0) return 0;  // only while draining: silence after the program's exit
    if (fds[0].revents) {
      ssize_t n = read_once(buf, size);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return 0;  // EIO: no process holds the terminal any more
    }
    if (fds[1].revents) {
      exited_ = true;
      drain_until_ = std::chrono::steady_clock::now() + kDrainCap;
    }
  }
}

std::size_t PtyReader::read_ready(char* buf, std::size_t size) {
  if (!fd_ || size == 0) return 0;
  // The descriptor shares the controlling side's flags, which are non-blocking: an empty
  // terminal answers EAGAIN at once.
  while (true) {
    ssize_t n = read_once(buf, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

std::size_t PtyReader::read_within(char* buf, std::size_t size, std::chrono::microseconds wait) {
  if (!fd_ || size == 0) return 0;
  pollfd p{fd_.get(), POLLIN, 0};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  const timespec timeout{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  while (true) {
    int ready = ::ppoll(&p, 1, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;  // the wait starts again: a signal is rare here
    return ready == 1 ? read_ready(buf, size) : 0;
  }
}

// ---- the pair

Result<PtyPair> PtyPair::open(PtySize size) {
  PtyPair pair;
  pair.master_ = PtyFd(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.master_) return fail(os_error_text(errno));
  if (::grantpt(pair.master_.get()) != 0 || ::unlockpt(pair.master_.get()) != 0) return fail(os_error_text(errno));
  char name[128];
  if (int err = ::ptsname_r(pair.master_.get(), name, sizeof name); err != 0) return fail(os_error_text(err));
  pair.slave_path_ = name;
  pair.slave_ = PtyFd(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!pair.slave_) return fail(os_error_text(errno));
  struct stat st {};
  if (::fstat(pair.slave_.get(), &st) != 0) return fail(os_error_text(errno));
  pair.tty_device_ = st.st_rdev;
  // Backspace in cooked mode erases whole UTF-8 characters.
  termios modes{};
  if (::tcgetattr(pair.slave_.get(), &modes) == 0) {
    modes.c_iflag |= IUTF8;
    ::tcsetattr(pair.slave_.get(), TCSANOW, &modes);
  }
  if (auto resized = resize_pty(pair.master_.get(), size); !resized) return fail(resized.error());
  // Readers and writers poll; none of them may block inside read or write.
  int flags = ::fcntl(pair.master_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(pair.master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  return pair;
}

Result<PtyFd> PtyPair::clone_master() const {
  int fd = ::fcntl(master_.get(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  return PtyFd(fd);
}

Result<std::shared_ptr<PtyChild>> PtyPair::spawn(const PtyCommand& command, const std::string& mark, SessionEnd end) {
  struct ReleaseSlave {
    PtyFd& slave;
    ~ReleaseSlave() { slave.reset(); }
  } release{slave_};

  if (auto where = nul_refusal(command)) return fail("caractère NUL refusé dans " + *where);
  // The mark last, so that no option of the command nor an inherited mark replaces it.
  EnvPairs pairs = command.env;
  if (!mark.empty()) pairs.emplace_back(kSessionMarkVariable, mark);
  std::vector<std::string> env = child_environment(pairs);
  auto path = find_program(command.program, env);
  if (!path) return fail(path.error());

  SpawnSpec child;
  child.program = *path;
  child.argv.push_back(command.program);
  child.argv.insert(child.argv.end(), command.args.begin(), command.args.end());
  child.env = std::move(env);
  child.cwd = command.cwd;
  // The new session's leader opens the terminal without O_NOCTTY: it becomes its controlling tty.
  child.input_path = slave_path_;
  child.input_flags = O_RDWR;
  child.default_all_signals = true;
  auto spawned = spawn_process(child);
  if (!spawned) {
    const int err = spawned.error();
    return fail(error_with(command.cwd && err == ENOENT ? *command.cwd : *path, err));
  }
  const pid_t pid = *spawned;

  PtyFd pidfd(pidfd_open(pid));
  if (!pidfd) {
    int open_err = errno;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return fail(os_error_text(open_err));
  }
  return std::make_shared<PtyChild>(pid, std::move(pidfd), tty_device_, mark, end);
}

Status resize_pty(int master_fd, PtySize size) {
  winsize ws{};
  ws.ws_row = size.rows;
  ws.ws_col = size.cols;
  if (::ioctl(master_fd, TIOCSWINSZ, &ws) != 0) return fail(os_error_text(errno));
  return {};
}

}  // namespace varnolt
