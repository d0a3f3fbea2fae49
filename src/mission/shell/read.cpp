/*
 * Reads a line in three steps over one ShellCommand: the syntax reader fills it, commands that
 * hold nothing are dropped, then those left are resolved to their programs. Dropping must come
 * before resolving, which records parents by index and appends commands. Small queries on the
 * result stand beside it.
 */
#include "mission/shell/reader.hpp"
#include "mission/shell/runs.hpp"

namespace varnolt::mission {

bool ShellRedirection::writes() const {
  if (op == ">" || op == ">>" || op == ">|" || op == "<>" || op == "&>" || op == "&>>") return true;
  // >&file writes a file; >&2 and >&- only point at a descriptor.
  if (op == ">&") return !target.text.empty() && target.text != "-" && !shell::is_digit(target.text[0]);
  return false;
}

std::vector<std::string> SimpleCommand::arguments() const {
  std::vector<std::string> out;
  if (program == npos) return out;
  for (std::size_t k = program + 1; k < words.size(); ++k) out.push_back(words[k].text);
  return out;
}

std::string ShellCommand::reason() const {
  if (!readable) return unreadable.empty() ? "syntaxe non lue" : unreadable;
  return unresolved;
}

ShellCommand read_shell_command(std::string_view text) {
  ShellCommand out;
  shell::read_syntax(text, out, 0, shell::Context{});
  shell::drop_empty(out);
  shell::resolve_commands(out);
  return out;
}

std::string program_base_name(std::string_view word) {
  const std::size_t slash = word.find_last_of('/');
  // A word ending in a slash is kept whole, so /bin/Git gives git while bin/ stays bin/.
  if (slash != std::string_view::npos && slash + 1 < word.size()) word.remove_prefix(slash + 1);
  std::string out(word);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace varnolt::mission
