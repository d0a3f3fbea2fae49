// git's command line as git reads it, for the rules and the hard-deny list: past its own options
// to the verb, through the aliases that -c, --config-env or an earlier `git config` of the line
// define (git-push is git's push too), each long option the verb knows written whole ("--har" is
// --hard to reset). Configuration that makes git run a program of its choosing (core.pager,
// core.sshCommand, an alias starting with !) leaves the command unresolved.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mission/shell/command.hpp"

namespace varnolt::mission::shell {

// What the line's earlier git commands set for the ones after them.
struct GitState {
  std::map<std::string, std::string> aliases;  // alias name -> its value
  bool clean_unforced = false;                 // clean.requireForce set off
};

struct GitRead {
  std::vector<std::string> line;  // the verb and its arguments; empty without a verb
  std::string unresolved;
  bool clean_unforced = false;
};

// `c`'s program is git, or git-<verb> (`program_name`). `state` gets what a `git config` write
// of this command sets.
GitRead read_git(const SimpleCommand& c, GitState& state);

// The long option an argument names: itself, or the one known option it is an unambiguous
// prefix of ("--har" among reset's options is "--hard"), its "=value" kept.
std::string resolve_long_option(std::string_view arg, const std::vector<std::string_view>& known);

// The long options git's verb knows, for the verbs the hard-deny list reads; empty for others.
const std::vector<std::string_view>& git_verb_options(std::string_view verb);

}  // namespace varnolt::mission::shell
