// Programs that run the command they are given: sudo, env, nice, timeout, setsid, stdbuf, flock,
// watch, busybox, npx ... Each is read past its own options to the command it runs, or to the
// code it hands to a shell; an option it is not known to take leaves the command unresolved.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mission/shell/command.hpp"

namespace varnolt::mission::shell {

struct Launch {
  bool launcher = false;    // the word names a launcher
  std::size_t next = 0;     // where the command it runs begins (past the end: none)
  bool shell = false;       // with no command it starts a shell of its own (sudo -s, su)
  bool has_script = false;  // it hands `script` to a shell (watch, su -c, flock -c, script -c)
  std::string script;
  std::string unresolved;  // why what it runs is not known
  // Words it splices in where the command goes on (env -S).
  std::vector<std::string> spliced;
};

// The launcher at words[k] (its base name `name`), read past its options.
Launch read_launcher(const std::vector<ShellWord>& words, std::size_t k, const std::string& name);

// Whether a program of this name runs another command it is given.
bool is_launcher(std::string_view name);

}  // namespace varnolt::mission::shell
