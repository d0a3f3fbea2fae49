/*
 * Starts a child with its output and error streams on two pipes, gathers both while it runs, and
 * then reaps it for its exit code. run_process builds the child's environment, spawns it, and
 * polls the pipes together with a pidfd, so that either the end of both streams or the end of the
 * child finishes the collecting. The two command helpers only fill in a ProcessSpec for a caller
 * to run.
 */
#include "sys/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sys/errors.hpp"
#include "sys/own_environment.hpp"
#include "sys/spawn.hpp"
#include "sys/unique_fd.hpp"

namespace varnolt {
namespace {

std::vector<std::string> child_environment(const ProcessSpec& spec) {
  // Entries named in set_env are dropped here and added anew below; otherwise the child would get
  // the same name twice, with the inherited value first.
  auto replaced = [&](std::string_view entry) {
    auto eq = entry.find('=');
    std::string_view name = entry.substr(0, eq);
    for (const auto& [key, value] : spec.set_env)
      if (key == name) return true;
    return std::find(spec.unset_env.begin(), spec.unset_env.end(), name) != spec.unset_env.end();
  };
  std::vector<std::string> env;
  for (auto& entry : inherited_environment())
    if (!replaced(entry)) env.push_back(std::move(entry));
  for (const auto& [key, value] : spec.set_env) env.push_back(std::string(key).append("=").append(value));
  return env;
}

// Reads what is available now; returns false at end of file or on a hard error.
bool drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The read end is non-blocking, so this means the pipe is empty for now but still has a
    // writer.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
  (void)pid;
  // Without a pidfd the loop in run_process watches the pipes alone and ends when both are closed.
  return -1;
#endif
}

}  // namespace

Result<ProcessOutput> run_process(const ProcessSpec& spec) {
  int out_pipe[2], err_pipe[2];
  // Non-blocking reads are what lets drain return once a pipe is empty. Close-on-exec keeps these
  // descriptors out of other programs started meanwhile, which would hold the write ends open.
  if (::pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  UniqueFd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return fail(os_error_text(errno));
  UniqueFd err_read(err_pipe[0]), err_write(err_pipe[1]);
  // The child's ends are blocking, as programs expect of their standard streams.
  ::fcntl(out_write.get(), F_SETFL, 0);
  ::fcntl(err_write.get(), F_SETFL, 0);

  SpawnSpec child;
  child.program = spec.program;
  child.search_path = true;
  child.argv.push_back(spec.program);
  child.argv.insert(child.argv.end(), spec.args.begin(), spec.args.end());
  child.env = child_environment(spec);
  child.cwd = spec.cwd;
  child.output_fd = out_write.get();
  child.error_fd = err_write.get();
  auto spawned = spawn_process(child);
  // The parent's copies of the write ends must go before reading: while they are open, the pipes
  // never come to an end of file.
  out_write.reset();
  err_write.reset();
  if (!spawned) return fail(os_error_text(spawned.error()));
  const pid_t pid = *spawned;

  ProcessOutput result;
  UniqueFd pidfd(open_pidfd(pid));
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int count = 0;
    int out_at = -1, err_at = -1, pid_at = -1;
    // Streams already closed are left out, so positions shift: with only err and the pidfd left,
    // they are at 0 and 1. An index of -1 marks one that is not polled.
    if (out_open) fds[out_at = count++] = {out_read.get(), POLLIN, 0};
    if (err_open) fds[err_at = count++] = {err_read.get(), POLLIN, 0};
    if (pidfd) fds[pid_at = count++] = {pidfd.get(), POLLIN, 0};
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A closed pipe reports POLLHUP even though only POLLIN was asked for, so any event leads to a
    // read, which then finds the end of file.
    if (out_at >= 0 && fds[out_at].revents) out_open = drain(out_read.get(), result.out);
    if (err_at >= 0 && fds[err_at].revents) err_open = drain(err_read.get(), result.err);
    if (pid_at >= 0 && fds[pid_at].revents) {
      // The child has ended: everything it wrote is in the pipes now. A grandchild that keeps
      // them open must not hold the caller.
      if (out_open) drain(out_read.get(), result.out);
      if (err_open) drain(err_read.get(), result.err);
      break;
    }
  }

  int status = 0;
  pid_t waited;
  // Needed after each way out of the loop: it reaps the child, and it waits for one that closed
  // both streams but still runs.
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A status that cannot be read is no success.
  if (waited == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  return result;
}

ProcessSpec git_command(std::vector<std::string> args) {
  ProcessSpec spec{.program = "git", .args = std::move(args)};
  spec.set_env.emplace_back("GIT_TERMINAL_PROMPT", "0");
  return spec;
}

ProcessSpec wsl_command(std::vector<std::string> args) {
  ProcessSpec spec{.program = "wsl.exe", .args = std::move(args)};
  spec.unset_env.emplace_back("WSL_UTF8");
  return spec;
}

}  // namespace varnolt
