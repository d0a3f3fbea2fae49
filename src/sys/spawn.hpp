// Starting one child process without a shell: the posix_spawn attributes and file actions every
// child of the IDE is started with, released on every path. Its standard input is a file opened
// in the child; its output and error are descriptors of ours, or copies of its input (a terminal).
// Only the three standard streams reach the child.
#pragma once

#include <sys/types.h>

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace varnolt {

struct SpawnSpec {
  std::string program{};  // the file run; looked up on our PATH when search_path and it holds no "/"
  bool search_path = false;
  std::vector<std::string> argv{};   // from argv[0] on
  std::vector<std::string> env{};    // the child's whole environment, NAME=value each
  std::optional<std::string> cwd{};  // working folder; ours when absent
  // Opened in the child as standard input with these flags. A new session's leader that opens a
  // terminal without O_NOCTTY takes it as its controlling terminal.
  std::string input_path = "/dev/null";
  int input_flags = 0;  // O_RDONLY
  int output_fd = -1;   // becomes standard output; -1: a copy of standard input
  int error_fd = -1;    // becomes standard error; -1: a copy of standard input
  // A new session has no controlling terminal until it opens one, so nothing the child runs can
  // prompt on the terminal that started us.
  bool new_session = true;
  // Every signal back to its default action; otherwise SIGPIPE, SIGINT and SIGQUIT only. No
  // signal is blocked in the child either way.
  bool default_all_signals = false;
};

// The child's pid, or the error number posix_spawn gave.
[[nodiscard]] std::expected<pid_t, int> spawn_process(const SpawnSpec& spec);

}  // namespace varnolt
