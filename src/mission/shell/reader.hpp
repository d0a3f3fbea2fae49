// The syntax reader: the text of a command line or script, read as bash reads it, into simple
// commands with their words and redirections. The list and compound-command grammar lives in
// syntax.cpp, the words with their quotes and expansions in words.cpp. Internal to the shell
// reader; read_shell_command (read.cpp) is its entry point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mission/shell/command.hpp"

namespace varnolt::mission::shell {

using Origin = SimpleCommand::Origin;
constexpr std::size_t npos = SimpleCommand::npos;

// Bounds that keep a hostile command from costing more than a screen's worth of work: nesting of
// substitutions and scripts, commands read, words one brace expansion may make.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxCommands = 4096;
constexpr std::size_t kMaxBraceWords = 64;
constexpr int kMaxNesting = 64;

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
inline bool is_operator_char(char c) {
  return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
inline bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// NAME, NAME+ or NAME[...]: what may stand before the "=" of an assignment.
bool is_assignment_name(std::string_view t);

// A word of a word list split at blanks and line breaks.
std::vector<std::string> split_blanks(std::string_view t);

// A word as read, before brace expansion: its text and, for each byte, whether it stood
// unquoted outside any expansion (only those braces, commas and dots expand).
struct RawWord {
  ShellWord word;
  std::vector<bool> bare;
};

// Brace expansion of one word: {a,b}, {a..e}, {1..9..2}, nested, each result a word. False when
// it would make more than kMaxBraceWords words.
bool expand_braces(RawWord raw, std::vector<ShellWord>& out);

struct Heredoc {
  std::vector<std::pair<std::size_t, std::size_t>> targets;  // (command, redirection) it feeds
  std::string delimiter;
  bool quoted = false;
  bool strip_tabs = false;
};

// Where the commands being read stand: what holds them, and the group they are inside.
struct Context {
  Origin origin = Origin::top;
  std::size_t parent = npos;
  std::size_t parent_word = npos;
  bool in_group = false;
  int group_pipeline = 0, group_stage = 0;
};

// What the readers of one command line share: the commands read, the pipelines numbered, how
// deep the lists nest.
struct Shared {
  ShellCommand& out;
  int pipelines = 0;
  int nesting = 0;
};

class Reader {
 public:
  Reader(std::string_view source, Shared& shared, int depth, Context context)
      : s_(source), shared_(shared), out_(shared.out), depth_(depth), ctx_(context) {}

  // A whole script: a list up to the end of the text.
  void read_script();
  // A string bash expands like a here-document body: only its substitutions run.
  void read_expansions();

 private:
  enum class Closer { none, paren, brace, case_item };
  enum class End { eof, paren, brace, case_break, esac };

  std::string_view s_;
  std::size_t i_ = 0;
  Shared& shared_;
  ShellCommand& out_;
  int depth_;
  Context ctx_;
  std::vector<Heredoc> pending_;

  bool at_end() const { return i_ >= s_.size(); }
  char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  void fail(const char* why);
  bool full() const { return out_.commands.size() >= kMaxCommands; }
  void skip_blanks();
  void skip_comment();
  int new_pipeline() { return ++shared_.pipelines; }

  // syntax.cpp: lists, pipelines, compound commands, here-documents.
  End read_list(Closer closer);
  End read_list_body(Closer closer);
  void read_group(Closer closer, int pipeline, int stage);
  bool read_command(Closer closer, int pipeline, int stage, End& end);
  void skip_loop_header(std::size_t index);
  void read_case(std::size_t index);
  void read_condition(std::size_t index, std::vector<ShellWord>& words, ShellWord opener);
  void read_function_name();
  void mark_list(std::size_t from, bool background);
  bool redirection_here() const;
  bool process_substitution_at(std::size_t j) const;
  ShellRedirection read_redirection(std::size_t command, std::size_t ordinal);
  void read_heredocs();

  // words.cpp: one word with its quotes, escapes and expansions.
  RawWord read_word(std::size_t command, std::size_t word_index);
  ShellWord read_header_word(std::size_t command) { return read_word(command, npos).word; }
  void read_array(std::size_t command, ShellWord& w);
  void read_quoted_or_expansion(RawWord& w, std::size_t command, std::size_t word_index);
  void read_double_quoted(RawWord& w, std::size_t command, std::size_t word_index);
  void read_ansi_c(RawWord& w);
  void read_dollar_or_backtick(RawWord& w, std::size_t command, std::size_t word_index);
  void read_substitution(std::size_t opener, std::size_t command, std::size_t word_index);
  void read_backticks(std::size_t command, std::size_t word_index);
  void read_parameter(RawWord& w, std::size_t command, std::size_t word_index);
  // (( at i_ (or $(( at i_ - 1): true when bash reads it as arithmetic, its body read for the
  // substitutions in it; false (nothing read) when it is a subshell or substitution of a group.
  bool read_arithmetic(std::size_t command, std::size_t in_word);
  std::size_t matching_paren(std::size_t open) const;
};

// Reads `text` into `out` as the commands of one script or line, held by `context`.
void read_syntax(std::string_view text, ShellCommand& out, int depth, Context context);

}  // namespace varnolt::mission::shell
