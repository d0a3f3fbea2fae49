// Console programs run for their answer: started without a shell, standard input from /dev/null,
// standard output and standard error captured, in a new session so that no child can prompt on
// the terminal that started the IDE, and waited for without a time-out.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sys/result.hpp"

namespace varnolt {

struct ProcessSpec {
  std::string program{};                                       // looked up on PATH unless it holds a "/"
  std::vector<std::string> args{};                             // after the program name, each one argument
  std::vector<std::pair<std::string, std::string>> set_env{};  // replace inherited variables of that name
  std::vector<std::string> unset_env{};                        // removed from the inherited environment
  std::optional<std::string> cwd{};                            // working folder; the caller's when absent
};

struct ProcessOutput {
  std::optional<int> exit_code;  // absent when the child was ended by a signal
  std::string out;
  std::string err;

  bool succeeded() const { return exit_code == 0; }
};

// Runs the program and waits for it. Fails only when it cannot be started, with the system's
// text. Output is collected until the child has ended; what a left-behind grandchild writes later
// is not waited for.
Result<ProcessOutput> run_process(const ProcessSpec& spec);

// `git` with its arguments, never asking for credentials on a terminal.
ProcessSpec git_command(std::vector<std::string> args);

// `wsl.exe` with its arguments; WSL_UTF8 is removed so that its listings stay UTF-16LE.
ProcessSpec wsl_command(std::vector<std::string> args);

}  // namespace varnolt
