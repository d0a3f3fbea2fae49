// A command line as bash will run it, for the rules and the hard-deny list: its simple commands
// (at line breaks, ; && || | |& &, inside groups and compound commands, with every command and
// process substitution, arithmetic body, here-document and here-string read as commands of their
// own), each with its words unquoted, its program found past assignments and launchers, and the
// code it is given read through (sh -c, eval, trap, find -exec, watch ...). A command whose program
// or code is not known as bash will run it (a program named by an expansion, a function or alias
// defined in the line, code read from a stream) is unresolved, with a short reason: nothing of it
// may be approved automatically.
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
  bool expanded = false;     // holds a parameter, command or arithmetic expansion (bash changes it)
  bool pattern = false;      // holds an unquoted * ? [ or an extended pattern
  bool braced = false;       // made by a brace expansion ({a,b}, {a..b})
  bool tilde = false;        // begins with an unquoted ~ (the home folder)
  bool quoted_code = false;  // a quoted or escaped $ or `: code once evaluated again
  // The word bash passes is this text: nothing in it is expanded or matched.
  bool literal() const { return !expanded && !pattern && !braced; }
};

struct ShellRedirection {
  std::string op;    // ">", ">>", ">|", "<", "<>", "<<", "<<-", "<<<", ">&", "<&", "&>", "&>>"
  ShellWord target;  // the file, the descriptor, a here-document's delimiter or a here-string
  // A here-document's body; for "<<<" the string. `body_literal`: bash expands nothing in it.
  std::string body;
  bool body_literal = true;
  bool writes() const;  // it opens a file for writing
};

struct SimpleCommand {
  enum class Origin {
    top,           // a command of the line itself
    substitution,  // runs inside a substitution, arithmetic or here-document of `parent`
    script,        // a command of the code `parent` runs: sh -c, eval, trap, a here-document fed to a shell
    launched,      // run by `parent` with arguments it fills in (find -exec)
  };
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::vector<ShellWord> words;
  std::vector<ShellRedirection> redirections;
  std::string text;             // the command as written, trimmed: from its first word or redirection to its last
  std::size_t text_offset = 0;  // where `text` begins in the text it was read from
  // The first word that is not an assignment (the program as written), and the program past the
  // launchers; npos when there is none (only assignments or redirections).
  std::size_t first_word = npos;
  std::size_t program = npos;
  // The program's base name, lower-cased: "/usr/bin/Bash" and "'bash'" are "bash". A launcher
  // that starts a shell of its own (sudo -s, su, doas -s) names "sh". Empty with no program.
  std::string program_name;
  std::size_t program_end = npos;  // where the program word ends in `text`; npos when not in it
  // Commands of one pipeline share `pipeline` and stand at increasing stages. A command inside a
  // ( ) or { } group also has the group's place in its pipeline: what the group is piped into.
  int pipeline = 0, stage = 0;
  int group_pipeline = 0, group_stage = 0;
  bool piped = false;       // its output goes into the next stage of its pipeline
  bool background = false;  // its list runs it in the background (&)
  Origin origin = Origin::top;
  std::size_t parent = npos;  // index in ShellCommand::commands; npos for the line's own
  // A substitution: the parent's word it stands in (its program word: the parent runs what it
  // prints); npos in a redirection, a here-document, or without a parent.
  std::size_t parent_word = npos;
  // git's verb and its arguments as git reads them (past its own options and the aliases the
  // line defines, "--har" written "--hard"); empty when the program is not git.
  std::vector<std::string> git;
  bool git_clean_unforced = false;  // clean.requireForce is off for it (-c, or git config earlier in the line)
  // Why bash's run of it is not known; empty when it is.
  std::string unresolved;

  // The words after the program (its arguments); empty without a program.
  std::vector<std::string> arguments() const;
};

struct ShellCommand {
  std::vector<SimpleCommand> commands;  // in the order they are read, each parent before its children
  // The functions the line defines: each name and the commands of its body, [first, last).
  struct Function {
    std::string name;
    std::size_t first = 0, last = 0;
  };
  std::vector<Function> functions;
  bool readable = true;     // bash reads it as this reader does (no syntax left unread)
  std::string unreadable;   // why it is not readable ("guillemet non fermé")
  bool arithmetic = false;  // bash evaluates arithmetic somewhere in it
  std::string unresolved;   // the first reason a command is not resolved; empty when all are

  // Every simple command is known as bash will run it.
  bool resolved() const { return readable && unresolved.empty(); }
  // One short reason when it is not ("guillemet non fermé", "programme nommé par une expansion").
  std::string reason() const;
};

// Reads a command line (its lines joined by "\n"). Never fails: what it cannot read sets
// `readable` false, and the commands read until then are kept.
ShellCommand read_shell_command(std::string_view text);

// The base name, lower-cased (ASCII): "/bin/Bash" -> "bash".
std::string program_base_name(std::string_view word);

}  // namespace varnolt::mission
