#include "terminal/program_versions.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "sys/own_environment.hpp"
#include "sys/spawn.hpp"
#include "sys/unique_fd.hpp"
#include "sys/utf8.hpp"
#include "terminal/pty.hpp"

namespace varnolt {
namespace {

using Clock = std::chrono::steady_clock;

// Far more than a version line; what comes beyond is read and dropped, so that a program that
// prints on and on never blocks on a full pipe before it is given up.
constexpr std::size_t kOutputKept = std::size_t{64} * 1024;

// Reads what is readable now; false at the end of output or on an error.
bool drain(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, std::min(static_cast<std::size_t>(n), kOutputKept - out.size()));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

std::optional<std::string> first_line(std::string_view out) {
  while (!out.empty()) {
    std::size_t lf = out.find('\n');
    std::string line = trim_whitespace(make_valid_utf8(out.substr(0, lf)));
    if (!line.empty()) return line;
    if (lf == std::string_view::npos) break;
    out.remove_prefix(lf + 1);
  }
  return std::nullopt;
}

// The exit status, none when it was ended by a signal or cannot be read.
std::optional<int> reap(pid_t pid) {
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status)) return WEXITSTATUS(status);
  return std::nullopt;
}

// The program leads a session and a process group of its own (numbered by its pid, which stays
// ours until it is reaped): what it started goes with it.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  reap(pid);
}

std::optional<std::string> ask_version(const std::string& path, std::vector<std::string> env,
                                       std::chrono::milliseconds limit) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  ::fcntl(write_end.get(), F_SETFL, 0);  // blocking, as programs expect of their output
  UniqueFd errors(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!errors) return std::nullopt;

  SpawnSpec spec;
  spec.program = path;
  spec.argv = {path, "--version"};
  spec.env = std::move(env);
  spec.output_fd = write_end.get();
  spec.error_fd = errors.get();
  spec.default_all_signals = true;
  auto spawned = spawn_process(spec);
  write_end.reset();
  errors.reset();
  if (!spawned) return std::nullopt;
  const pid_t pid = *spawned;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    kill_and_reap(pid);
    return std::nullopt;
  }

  std::string out;
  bool open = true, exited = false;
  const auto deadline = Clock::now() + limit;
  while (!exited) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watched[2] = {{pidfd.get(), POLLIN, 0}, {read_end.get(), POLLIN, 0}};
    int ready = ::poll(watched, open ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (open && watched[1].revents) open = drain(read_end.get(), out);
    if (watched[0].revents) {
      // Everything it wrote is in the pipe now; a child of its own that keeps the pipe open
      // does not hold the answer.
      exited = true;
      if (open) drain(read_end.get(), out);
    }
  }
  if (!exited) {
    kill_and_reap(pid);
    return std::nullopt;
  }
  if (reap(pid) != 0) return std::nullopt;
  return first_line(out);
}

// What the sessions noted and what their programs answered, shared with the asking threads.
struct Known {
  std::mutex mutex;
  std::map<std::string, std::string> paths;                // session id -> program path
  std::map<std::string, ProgramVersions::Lookup> by_path;  // kept for the process's life
};

void settle(Known& known, const std::string& path, std::optional<std::string> text) {
  std::lock_guard lock(known.mutex);
  known.by_path[path] = {true, std::move(text)};
}

class AskedProgramVersions final : public ProgramVersions {
 public:
  explicit AskedProgramVersions(std::chrono::milliseconds give_up_after) : limit_(give_up_after) {}

  void note_session(const std::string& id, const std::optional<std::string>& program_path) override {
    bool first = false;
    {
      std::lock_guard lock(known_->mutex);
      if (!program_path) {
        known_->paths.erase(id);
        return;
      }
      known_->paths[id] = *program_path;
      first = known_->by_path.try_emplace(*program_path).second;
    }
    if (first) ask(*program_path);
  }

  void forget(const std::string& id) override {
    std::lock_guard lock(known_->mutex);
    known_->paths.erase(id);
  }

  void forget_all() override {
    std::lock_guard lock(known_->mutex);
    known_->paths.clear();
  }

  Lookup version_of(const std::string& id) const override {
    std::lock_guard lock(known_->mutex);
    auto session = known_->paths.find(id);
    if (session == known_->paths.end()) return {true, std::nullopt};
    auto answer = known_->by_path.find(session->second);
    return answer == known_->by_path.end() ? Lookup{true, std::nullopt} : answer->second;
  }

 private:
  // The environment is copied here, on the caller's thread, as the session's spawn reads it.
  void ask(const std::string& path) {
    try {
      std::vector<std::string> env = inherited_environment();
      std::thread([known = known_, path, env = std::move(env), limit = limit_]() mutable {
        try {
          settle(*known, path, ask_version(path, std::move(env), limit));
        } catch (...) {
          try {
            settle(*known, path, std::nullopt);
          } catch (...) {  // the path stays unsettled: nothing is answered in its sessions
          }
        }
      }).detach();
    } catch (...) {  // no thread: the program goes unasked
      settle(*known_, path, std::nullopt);
    }
  }

  const std::chrono::milliseconds limit_;
  const std::shared_ptr<Known> known_ = std::make_shared<Known>();
};

}  // namespace

std::shared_ptr<ProgramVersions> make_asked_program_versions(std::chrono::milliseconds give_up_after) {
  return std::make_shared<AskedProgramVersions>(give_up_after);
}

std::optional<std::string> local_program_path(const PtyCommand& command) {
  auto found = find_program(command.program, child_environment(command.env));
  if (!found) return std::nullopt;
  return *found;
}

}  // namespace varnolt
