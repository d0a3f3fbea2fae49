// The pseudo-terminal layer: a pty pair of a given size, a program spawned in it as the leader
// of a new session with the terminal as its controlling tty, the controlling side's output
// reader and resize, and the ending of the session's processes. POSIX only; no GTK here.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sys/proc_table.hpp"
#include "sys/result.hpp"
#include "sys/unique_fd.hpp"
#include "terminal/command_line.hpp"
#include "terminal/output_backlog.hpp"
#include "terminal/session_members.hpp"

namespace varnolt {

// The pseudo-terminal's descriptors are owned like any other.
using PtyFd = UniqueFd;

struct PtySize {
  std::uint16_t rows = 24;
  std::uint16_t cols = 80;
};

// How the end of a session reaches its processes.
enum class SessionEnd {
  // An agent's: every process of the session gets the hang-up, and SIGKILL once the grace is
  // over, wherever it went (see PtyChild).
  every_process,
  // A shell's, as a terminal window's: the program gets the hang-up (the kernel hands it on to
  // the terminal's foreground job once the program has ended, the shell to the jobs it still
  // owns), only the program is killed once the grace is over, and what the user detached from
  // the terminal (`nohup`, `setsid`, `disown`) lives on.
  hang_up,
};

// The started program of a session. Signals of an every_process end reach its whole session:
// the processes whose session id is the program's pid (also after the program is reaped, as long
// as that pid names no other process, so that a reused pid is never taken for the session), every
// process that holds the session's terminal open (matched by the terminal's device, which stays
// reserved while the controlling side is open) and every process of our user that carries the
// session's mark. Those of a hang_up end reach the program alone. Many sessions are signalled and
// counted together with one scan of the process table.
class PtyChild {
 public:
  PtyChild(pid_t pid, PtyFd pidfd, dev_t tty_device, std::string mark = {}, SessionEnd end = SessionEnd::every_process);

  pid_t pid() const { return pid_; }
  int pidfd() const { return pidfd_.get(); }
  const std::string& mark() const { return mark_; }
  dev_t tty_device() const { return tty_device_; }
  SessionEnd end() const { return end_; }

  void signal_session(int sig);
  // Whether anything of the session is still alive: the program, or a holder of its terminal.
  bool session_alive();

  // sig to the sessions of every child, their programs through their pidfds and every other
  // process with one scan of processes for all of them.
  static void signal_sessions(std::span<PtyChild* const> children, int sig,
                              ProcessTable& processes = system_process_table());
  // Whether any process of the children's sessions but their programs is alive, with one scan
  // (for a hang_up end, none counts).
  static bool members_alive(std::span<PtyChild* const> children, ProcessTable& processes = system_process_table());
  // Reaps the program if it has exited; true once it is reaped. Never blocks.
  bool try_reap();
  // The exit status once reaped (as waitid reports it).
  std::optional<int> exit_status();

  // SIGKILL to the whole session and a blocking reap: for a start that failed after the spawn.
  void kill_and_reap_now();

 private:
  bool reap_locked(bool block);
  bool session_id_is_ours() const;  // with mutex_ held
  SessionMembers members() const;   // with mutex_ held
  // Each child's lock, held through a scan so that no program is reaped (and its pid given out
  // again) while its session id is matched; one order for all, so that scans never wait on
  // each other. Also the members of each session, in the order of the children answered.
  struct Held;
  static Held hold(std::span<PtyChild* const> children);
  pid_t pid_;
  PtyFd pidfd_;
  dev_t tty_device_;
  std::string mark_;
  SessionEnd end_;
  std::mutex mutex_;  // guards reaped_ against a signal racing the reap
  bool reaped_ = false;
  std::optional<int> status_;
};

// The output side a reader thread owns: blocking reads of what the session's programs write,
// ending when the program has exited (after what it wrote is drained) or the terminal is gone.
// With a backlog, every read is marked on it and what it took is counted there as not yet fed.
class PtyReader {
 public:
  PtyReader(PtyFd fd, std::shared_ptr<PtyChild> child, std::shared_ptr<OutputBacklog> backlog = nullptr)
      : fd_(std::move(fd)), child_(std::move(child)), backlog_(std::move(backlog)) {}
  // Bytes read into buf (at most size), or 0 at the end of output.
  [[nodiscard]] std::size_t read(char* buf, std::size_t size);
  // Bytes that are readable at once, without waiting; 0 when there are none now (the end of
  // output, if that is why, is left to the next read).
  [[nodiscard]] std::size_t read_ready(char* buf, std::size_t size);
  // Like read_ready, but when nothing is readable yet, waits up to `wait` for something to come.
  [[nodiscard]] std::size_t read_within(char* buf, std::size_t size, std::chrono::microseconds wait);
  void close() { fd_.reset(); }

 private:
  // One read of the descriptor, under the backlog's mark: bytes read, or -1 with errno.
  ssize_t read_once(char* buf, std::size_t size);
  PtyFd fd_;
  std::shared_ptr<PtyChild> child_;
  std::shared_ptr<OutputBacklog> backlog_;
  bool exited_ = false;
  std::chrono::steady_clock::time_point drain_until_;
};

// A pseudo-terminal pair between open and spawn.
class PtyPair {
 public:
  static Result<PtyPair> open(PtySize size);

  // Starts the command as the leader of a new session on the program side, which is released
  // afterwards (also when the spawn fails). With a mark, the program's environment carries it.
  Result<std::shared_ptr<PtyChild>> spawn(const PtyCommand& command, const std::string& mark = {},
                                          SessionEnd end = SessionEnd::every_process);

  // A new descriptor on the controlling side (reader, writer).
  Result<PtyFd> clone_master() const;
  PtyFd take_master() { return std::move(master_); }
  int master() const { return master_.get(); }

 private:
  PtyFd master_;
  PtyFd slave_;
  std::string slave_path_;
  dev_t tty_device_ = 0;
};

// Resizes the terminal of a controlling-side descriptor to rows x cols (pixel sizes 0).
Status resize_pty(int master_fd, PtySize size);

// The environment a spawned program gets: the inherited one, TERM=xterm-256color,
// COLORTERM=truecolor unless COLORTERM is inherited, then the pairs in order (a pair replaces a
// variable of the same name, a later pair an earlier one).
std::vector<std::string> child_environment(const EnvPairs& pairs);

// The program's path found on the PATH of env (a name holding "/" is used as it is).
Result<std::string> find_program(const std::string& program, const std::vector<std::string>& env);

}  // namespace varnolt
