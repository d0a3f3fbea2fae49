// A command line as the shell reads it, for the rules and the hard-deny list: split into its
// simple commands (at line breaks, ; && || | |& &, with command and process substitutions,
// backticks, `sh -c` and `eval` scripts and here-documents fed to a shell read as commands of
// their own), each with its words unquoted and its program found past assignments and wrappers
// (sudo, env, nohup ...). What the shell would read otherwise than this reader can (an unclosed
// quote or substitution, a program named by a pattern) makes the whole command unreadable, and
// the callers then trust nothing of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnolt::mission {

struct ShellWord {
  std::string text;  // quotes removed, escapes resolved; expansions and substitutions as written
  // Where the word stands in the text it was read from (its script, for a command of a script).
  std::size_t begin = 0, end = 0;
  bool plain = true;         // no quote, escape, expansion, substitution or pattern character
  bool assignment = false;   // NAME=value (NAME+=, NAME[i]= too), the name unquoted
  bool substituted = false;  // holds a command or process substitution
};

struct ShellRedirection {
  std::string op;    // ">", ">>", ">|", "<", "<>", "<<", "<<-", "<<<", ">&", "<&", "&>", "&>>"
  ShellWord target;  // the file, the descriptor, or a here-document's delimiter
};

struct SimpleCommand {
  enum class Origin {
    top,           // a command of the line itself
    substitution,  // runs inside a substitution in a word (or redirection) of `parent`
    script,        // a command of the script `parent` runs: sh -c, eval, a here-document fed to a shell
  };
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::vector<ShellWord> words;
  std::vector<ShellRedirection> redirections;
  std::string text;  // the command as written, trimmed: from its first word or redirection to its last
  // The first word that is not an assignment (the program as written), and the program past the
  // wrappers; npos when there is none (only assignments or redirections).
  std::size_t first_word = npos;
  std::size_t program = npos;
  // The program's base name, lower-cased: "/usr/bin/Bash" and "'bash'" are "bash". A wrapper
  // that starts a shell of its own (sudo -s, su, doas -s) names "sh". Empty with no program.
  std::string program_name;
  std::size_t program_end = npos;  // where the program word ends in `text`; npos when not in it
  // Commands of one pipeline share `pipeline` and stand at increasing stages. A command inside a
  // ( ) or { } group also has the group's place in its pipeline: what the group is piped into.
  int pipeline = 0, stage = 0;
  int group_pipeline = 0, group_stage = 0;
  Origin origin = Origin::top;
  std::size_t parent = npos;  // index in ShellCommand::commands; npos for the line's own
  // A substitution: the parent's word it stands in (its program word: the parent runs what it
  // prints); npos in a redirection, a here-document, or without a parent.
  std::size_t parent_word = npos;

  // The words after the program (its arguments); empty without a program.
  std::vector<std::string> arguments() const;
};

struct ShellCommand {
  std::vector<SimpleCommand> commands;  // in the order they are read, each parent before its children
  bool readable = true;
};

// Reads a command line (its lines joined by "\n"). Never fails: what it cannot read sets
// `readable` false, and the commands read until then are kept.
ShellCommand read_shell_command(std::string_view text);

// The base name, lower-cased (ASCII): "/bin/Bash" -> "bash".
std::string program_base_name(std::string_view word);

// Shells that run a script they are given or read from their input.
bool is_shell_program(std::string_view name);

// The long option an argument names: itself, or the one known option it is an unambiguous
// prefix of ("--har" among reset's options is "--hard"), its "=value" kept.
std::string resolve_long_option(std::string_view arg, const std::vector<std::string_view>& known);

// git's command line past its own options (-C path, -c k=v, --git-dir=...): the verb, then its
// arguments, each long option that git reads as one of the verb's known options written whole
// ("--har" is --hard to `git reset`). Empty when there is no verb.
std::vector<std::string> git_verb_and_arguments(const SimpleCommand& command);

}  // namespace varnolt::mission
