// The hard-deny list's dangers as the shell would run them: each simple command of a parsed
// command line judged by its program past wrappers and its options as the program reads them
// (git's abbreviated long options, option clusters, options after operands), and downloads fed
// to a shell through a pipe, a substitution or a here-document. Beside the list's text patterns,
// which read the command's text as written.
#pragma once

#include "mission/shell_command.hpp"

namespace varnolt::mission {

// Whether some simple command of the line does what the hard-deny list names: recursive or
// forced rm, git push, reset --hard, clean -f, dd of=, mkfs, chmod -R 777 on an
// absolute path, stopping the machine, netcat, a download run by a shell, a write onto a disk
// device. A line that cannot be read is not judged here (the caller flags it).
bool runs_hard_deny_danger(const ShellCommand& parsed);

}  // namespace varnolt::mission
