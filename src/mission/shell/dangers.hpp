// The hard-deny list's dangers on what runs: each simple command of a read command line judged by
// its program past launchers and its options as the program reads them (git's verb through its
// aliases and git-<verb> programs, abbreviated long options, option clusters, options after
// operands), functions that fork themselves, and downloads fed to a shell through a pipe, a
// substitution or a here-document. Beside the list's text patterns, which read the text as written.
#pragma once

#include "mission/shell/command.hpp"

namespace varnolt::mission {

// Whether some simple command of the line does what the hard-deny list names: recursive or
// forced rm, git push, reset --hard, clean -f (or clean with clean.requireForce off), dd of=, mkfs,
// chmod -R 777 or chown -R on an absolute path or the home folder, a fork bomb, stopping the
// machine, netcat, a download run by a shell, a write onto a disk device. Commands that are not
// resolved are judged all the same on what is known of them.
bool runs_hard_deny_danger(const ShellCommand& parsed);

}  // namespace varnolt::mission
