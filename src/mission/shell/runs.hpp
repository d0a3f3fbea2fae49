// What runs: each simple command read past its assignments and launchers to its program, the
// code it is given read through as commands of its own, git read as its verb, and what bash's run
// of it would depend on that the line does not show noted as the reason it is unresolved.
#pragma once

#include "mission/shell/command.hpp"

namespace varnolt::mission::shell {

// Resolves every command of `out` (read by the syntax reader, empty commands dropped), reading
// the code they run into it as well.
void resolve_commands(ShellCommand& out);

// Drops the commands that hold nothing (reserved words only, a loop's header); the
// substitutions they held are given to their own parent.
void drop_empty(ShellCommand& parsed);

}  // namespace varnolt::mission::shell
