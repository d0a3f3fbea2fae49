#include "terminal/program_versions.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "sys/own_environment.hpp"
#include "sys/spawn.hpp"
#include "sys/unique_fd.hpp"
#include "sys/utf8.hpp"
#include "terminal/pty.hpp"
#include "terminal/pty_session.hpp"
#include "terminal/run_end.hpp"
#include "terminal/session_members.hpp"

namespace varnolt {
namespace {

using Clock = std::chrono::steady_clock;

// Far more than a version line: a program that prints beyond it is flooding, and is stopped
// rather than read on.
constexpr std::size_t kOutputKept = std::size_t{64} * 1024;

// The program file a session's path leads to, as its sessions run it: the path (a program may
// answer by the name it is run under), its links followed, then what changes when it is replaced
// or rewritten.
struct ProgramFile {
  std::string path;
  std::string resolved;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  auto operator<=>(const ProgramFile&) const = default;
};

std::optional<ProgramFile> program_file(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  struct stat st {};
  if (::stat(real.get(), &st) != 0) return std::nullopt;
  return ProgramFile{path,       real.get(),
                     st.st_dev,  st.st_ino,
                     st.st_size, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

// Asked of a question in flight when no session waits for its answer any more.
class StopSignal {
 public:
  StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  void request() const {
    const std::uint64_t one = 1;
    // A write that fails leaves a stop already asked for, or nothing to stop.
    [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
  }
  int fd() const { return fd_.get(); }

 private:
  UniqueFd fd_;
};

enum class Drained { open, ended, flooded };

// Reads what is readable now.
Drained drain(int fd, std::string& out) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      if (out.size() + static_cast<std::size_t>(n) > kOutputKept) return Drained::flooded;
      out.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Drained::open : Drained::ended;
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

// The exit status of a child that has ended, left unreaped (its pid, and so its process group's
// number, stays ours); none when it was ended by a signal or cannot be read.
std::optional<int> exit_status(pid_t pid) {
  siginfo_t info{};
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0 || info.si_code != CLD_EXITED) return std::nullopt;
  return info.si_status;
}

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Ends the program and what it started as a session's jobs are ended: a hang-up to its process
// group and to everything that carries its mark, a grace for them to end, SIGKILL to what is
// left; then the program is reaped. Its process group is signalled only while its pid is ours.
void end_program(pid_t pid, const std::string& mark) {
  ::kill(-pid, SIGHUP);
  end_marked_jobs(mark, kKillGrace);
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  reap(pid);
}

std::vector<std::string> with_mark(std::vector<std::string> env, const std::string& mark) {
  const std::string prefix = std::string(kSessionMarkVariable) + "=";
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  env.push_back(prefix + mark);
  return env;
}

// Asks the program its version; `answered` is told as soon as the answer is known, before what
// the program left is ended.
void ask_version(const std::string& path, std::vector<std::string> env, std::chrono::milliseconds limit,
                 const StopSignal& stop, const std::function<void(std::optional<std::string>)>& answered) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return answered(std::nullopt);
  UniqueFd read_end(fds[0]), write_end(fds[1]);
  ::fcntl(write_end.get(), F_SETFL, 0);  // blocking, as programs expect of their output
  UniqueFd errors(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!errors) return answered(std::nullopt);

  const std::string mark = new_session_mark();
  SpawnSpec spec;
  spec.program = path;
  spec.argv = {path, "--version"};
  spec.env = with_mark(std::move(env), mark);
  spec.output_fd = write_end.get();
  spec.error_fd = errors.get();
  spec.default_all_signals = true;
  auto spawned = spawn_process(spec);
  write_end.reset();
  errors.reset();
  if (!spawned) return answered(std::nullopt);
  const pid_t pid = *spawned;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    answered(std::nullopt);
    return end_program(pid, mark);
  }

  std::string out;
  bool open = true, exited = false, stopped = false;
  const auto deadline = Clock::now() + limit;
  while (!exited && !stopped) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watched[3] = {{pidfd.get(), POLLIN, 0}, {stop.fd(), POLLIN, 0}, {read_end.get(), POLLIN, 0}};
    int ready = ::poll(watched, open ? 3 : 2, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (watched[1].revents) stopped = true;
    Drained drained = Drained::open;
    if (open && watched[2].revents) drained = drain(read_end.get(), out);
    if (watched[0].revents && drained == Drained::open && open) {
      // Everything it wrote is in the pipe now; a child of its own that keeps the pipe open
      // does not hold the answer.
      drained = drain(read_end.get(), out);
    }
    if (drained == Drained::flooded) stopped = true;
    if (drained == Drained::ended) open = false;
    if (watched[0].revents) exited = true;
  }
  if (exited && !stopped && exit_status(pid) == 0)
    answered(first_line(out));
  else
    answered(std::nullopt);
  read_end.reset();
  end_program(pid, mark);
}

// What the sessions noted and what their programs answered, shared with the asking threads.
struct Asked {
  ProgramVersions::Lookup lookup;
  std::uint64_t serial = 0;            // tells this question from a later one of the same file
  std::shared_ptr<StopSignal> stop{};  // while it is asked
};

struct Known {
  std::mutex mutex;
  std::map<std::string, std::optional<ProgramFile>> sessions;  // session id -> its program's file
  std::map<ProgramFile, Asked> files;                          // kept for the process's life
  std::uint64_t next_serial = 1;
};

void settle(Known& known, const ProgramFile& file, std::uint64_t serial, std::optional<std::string> text) {
  std::lock_guard lock(known.mutex);
  auto it = known.files.find(file);
  if (it == known.files.end() || it->second.serial != serial) return;  // given up meanwhile
  it->second.lookup = {true, std::move(text)};
  it->second.stop.reset();
}

// A question no session waits for any more is stopped and forgotten, so that a later session of
// the same file asks again. Under the lock.
void give_up_unwaited(Known& known, const ProgramFile& file) {
  for (const auto& [id, other] : known.sessions)
    if (other == file) return;
  auto it = known.files.find(file);
  if (it == known.files.end() || it->second.lookup.settled) return;
  if (it->second.stop) it->second.stop->request();
  known.files.erase(it);
}

class AskedProgramVersions final : public ProgramVersions {
 public:
  explicit AskedProgramVersions(std::chrono::milliseconds give_up_after) : limit_(give_up_after) {}

  void note_session(const std::string& id, const std::optional<std::string>& program_path) override {
    const std::optional<ProgramFile> file = program_path ? program_file(*program_path) : std::nullopt;
    std::optional<std::pair<std::uint64_t, std::shared_ptr<StopSignal>>> asking;
    {
      std::lock_guard lock(known_->mutex);
      auto before = known_->sessions.find(id);
      std::optional<ProgramFile> replaced;
      if (before != known_->sessions.end()) replaced = before->second;
      known_->sessions[id] = file;
      if (replaced && replaced != file) give_up_unwaited(*known_, *replaced);
      if (!file) return;
      auto [it, inserted] = known_->files.try_emplace(*file);
      if (inserted) {
        it->second.serial = known_->next_serial++;
        it->second.stop = std::make_shared<StopSignal>();
        asking.emplace(it->second.serial, it->second.stop);
      }
    }
    if (asking) ask(*program_path, *file, asking->first, std::move(asking->second));
  }

  void forget(const std::string& id) override {
    std::lock_guard lock(known_->mutex);
    auto it = known_->sessions.find(id);
    if (it == known_->sessions.end()) return;
    std::optional<ProgramFile> file = std::move(it->second);
    known_->sessions.erase(it);
    if (file) give_up_unwaited(*known_, *file);
  }

  void forget_all() override {
    std::lock_guard lock(known_->mutex);
    known_->sessions.clear();
    std::erase_if(known_->files, [](const auto& entry) {
      const Asked& asked = entry.second;
      if (asked.lookup.settled) return false;
      if (asked.stop) asked.stop->request();
      return true;
    });
  }

  Lookup version_of(const std::string& id) const override {
    std::lock_guard lock(known_->mutex);
    auto session = known_->sessions.find(id);
    if (session == known_->sessions.end() || !session->second) return {true, std::nullopt};
    auto answer = known_->files.find(*session->second);
    return answer == known_->files.end() ? Lookup{true, std::nullopt} : answer->second.lookup;
  }

 private:
  // The environment is copied here, on the caller's thread, as the session's spawn reads it.
  void ask(const std::string& path, const ProgramFile& file, std::uint64_t serial, std::shared_ptr<StopSignal> stop) {
    try {
      std::vector<std::string> env = inherited_environment();
      std::thread([known = known_, path, file, serial, stop = std::move(stop), env = std::move(env),
                   limit = limit_]() mutable {
        bool told = false;
        auto answered = [&](std::optional<std::string> text) {
          told = true;
          settle(*known, file, serial, std::move(text));
        };
        try {
          ask_version(path, std::move(env), limit, *stop, answered);
        } catch (...) {
          try {
            if (!told) settle(*known, file, serial, std::nullopt);
          } catch (...) {  // the file stays unsettled: nothing is answered in its sessions
          }
        }
      }).detach();
    } catch (...) {  // no thread: the program goes unasked
      settle(*known_, file, serial, std::nullopt);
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
