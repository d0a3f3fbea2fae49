/*
 * Turns a shell command line into a flat list of simple commands with their words, redirections,
 * pipeline position and, for those found in a substitution or script, the index of their parent.
 * Lists find the operators, commands collect words, and words remove quotes and read substitutions
 * as further commands. Backticks, here-document bodies and scripts given to sh -c or eval go to
 * nested Readers, which add to the same list through Shared. Text that cannot be followed clears
 * `readable` and reading goes on where it can, so the list means little without that flag. A last
 * pass drops empty entries and renumbers the parents.
 */
#include "mission/shell_command.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "sys/utf8.hpp"

namespace varnolt::mission {
namespace {

using Origin = SimpleCommand::Origin;
// Stands for "none" throughout: no parent, no place among the parent's words, no program found.
constexpr std::size_t npos = SimpleCommand::npos;

// Bounds that keep a hostile command from costing more than a screen's worth of work: nesting of
// substitutions and scripts, commands read, words one brace expansion may make.
constexpr int kMaxDepth = 16;
constexpr std::size_t kMaxCommands = 4096;
// A group with more alternatives than this is left in its word as written.
constexpr std::size_t kMaxBraceWords = 64;
// Counts the lists open at once over all Readers of a command line, while kMaxDepth bounds
// substitutions and scripts inside each other. A run of nested ( groups raises only this count.
constexpr int kMaxNesting = 64;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// These end an unquoted word. The line break is not among them, so callers test for it separately.
bool is_operator_char(char c) {
  return c == ';' || c == '&' || c == '|' || c == '<' || c == '>' || c == '(' || c == ')';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_char(char c) { return is_name_start(c) || is_digit(c); }

// NAME, NAME+ or NAME[...]: what may stand before the "=" of an assignment.
bool is_assignment_name(std::string_view t) {
  if (t.empty() || !is_name_start(t[0])) return false;
  std::size_t k = 1;
  while (k < t.size() && is_name_char(t[k])) ++k;
  // For arr[1]+ the bracket opens at 3 and closes at 5, k becomes 6 and then 7 past the +, which
  // is the whole length. Any character left over, as in a-b, makes the text no name.
  if (k < t.size() && t[k] == '[') {
    std::size_t close = t.find(']', k);
    if (close == std::string_view::npos) return false;
    k = close + 1;
  }
  if (k < t.size() && t[k] == '+') ++k;
  return k == t.size();
}

// Knows only the spelling; read_command checks that the word is unquoted and at the command's
// start. "in" is missing because read_case looks for it itself.
bool is_reserved_word(std::string_view w) {
  static constexpr std::array<std::string_view, 19> kWords = {
      "if",     "then", "else", "elif",     "fi", "do", "done", "while", "until", "for",
      "select", "case", "esac", "function", "{",  "}",  "!",    "[[",    "coproc"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

// An escape may name any number: past the last code point it stands for the replacement character.
void append_escaped_code_point(std::string& out, std::uint32_t cp) {
  varnolt::append_utf8(out, cp > 0x10FFFF ? char32_t{0xFFFD} : static_cast<char32_t>(cp));
}

// The -1 stops the digit loop in read_ansi_c, so it must stay outside 0 to 15.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns a view into the caller's text, valid only as long as that text is.
std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && (is_blank(t.front()) || t.front() == '\n')) t.remove_prefix(1);
  while (!t.empty() && (is_blank(t.back()) || t.back() == '\n')) t.remove_suffix(1);
  return t;
}

// Where the shell's words of a word list split (blanks and line breaks): env -S, eval's words.
std::vector<std::string> split_blanks(std::string_view t) {
  std::vector<std::string> out;
  std::size_t k = 0;
  while (k < t.size()) {
    while (k < t.size() && (is_blank(t[k]) || t[k] == '\n')) ++k;
    std::size_t start = k;
    while (k < t.size() && !is_blank(t[k]) && t[k] != '\n') ++k;
    // Trailing blanks leave start equal to k, and no empty word is made of them.
    if (k > start) out.emplace_back(t.substr(start, k - start));
  }
  return out;
}

// A here-document that has been named but not read. Its body starts only after the line break, so
// what the operator said is kept in pending_ until read_heredocs runs.
struct Heredoc {
  std::size_t command;
  std::string delimiter;
  // Any quoting in the delimiter, even of one character, turns off the expansions in the body.
  bool quoted;
  bool strip_tabs;
};

// Where the commands being read stand: what holds them, and the group they are inside.
struct Context {
  Origin origin = Origin::top;
  std::size_t parent = npos;
  // Stays npos when the commands come from no single word, as with a script or a here-document.
  std::size_t parent_word = npos;
  bool in_group = false;
  // The place of the outermost group, meaningful only while in_group is true.
  int group_pipeline = 0, group_stage = 0;
};

// What the readers of one command line share: the commands read, the pipelines numbered, how
// deep the lists nest.
struct Shared {
  // One object is passed by reference to every nested Reader, so the limits hold for the command
  // line as a whole and pipeline numbers are not reused between substitutions.
  ShellCommand& out;
  int pipelines = 0;
  int nesting = 0;
};

class Reader {
 public:
  // Keeps a view of the source and a reference to shared, so both must outlive the Reader. Callers
  // that build a text, as read_backticks does, hold it in a local string.
  Reader(std::string_view source, Shared& shared, int depth, Context context)
      : s_(source), shared_(shared), out_(shared.out), depth_(depth), ctx_(context) {}

  // With Closer::none a list can end only at the end of the text, so its result says nothing and
  // is dropped.
  void read_script() {
    if (depth_ > kMaxDepth) {
      out_.readable = false;
      return;
    }
    (void)read_list(Closer::none);
    if (!pending_.empty()) out_.readable = false;  // a here-document never ended
  }

  // A here-document body or a string the shell expands like one: only its substitutions run.
  void read_expansions() {
    if (depth_ > kMaxDepth) {
      out_.readable = false;
      return;
    }
    std::string scratch;
    while (i_ < s_.size()) {
      // Quotes mean nothing in such text, so only these characters matter: a backslash hides the
      // next one, which keeps \$(ls) from being read as a substitution.
      char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
      } else if (c == '$' || c == '`') {
        // There is no command here to own what is found, so it goes to the parent the Reader was
        // given. The text collected in scratch is not used.
        read_dollar_or_backtick(scratch, ctx_.parent, npos);
      } else {
        ++i_;
      }
    }
  }

 private:
  // Closer is what a list was opened to expect and End is what it met; the caller compares them to
  // tell a closed list from a broken one.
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
  // Past the end this gives '\0', which matches none of the characters looked for, so lookahead
  // needs no bounds test.
  char peek(std::size_t ahead) const { return i_ + ahead < s_.size() ? s_[i_ + ahead] : '\0'; }
  // Only records the problem. The caller must still move i_ or return, or its loop would stand
  // still.
  void fail() { out_.readable = false; }
  bool full() const { return out_.commands.size() >= kMaxCommands; }

  // Stops at a line break, which ends a command and may start here-document bodies, so the caller
  // has to see it.
  void skip_blanks() {
    while (!at_end()) {
      if (is_blank(s_[i_])) {
        ++i_;
      } else if (s_[i_] == '\\' && peek(1) == '\n') {
        i_ += 2;
      } else {
        break;
      }
    }
  }

  // Leaves the line break in place for the same reason as skip_blanks.
  void skip_comment() {
    while (!at_end() && s_[i_] != '\n') ++i_;
  }

  int new_pipeline() { return ++shared_.pipelines; }

  End read_list(Closer closer) {
    // Lists nest through groups, cases and substitutions; past the bound nothing more is read.
    if (shared_.nesting >= kMaxNesting) {
      fail();
      i_ = s_.size();
      return End::eof;
    }
    // Counted here and not in read_list_body, whose many returns would each have to undo it.
    ++shared_.nesting;
    End end = read_list_body(closer);
    --shared_.nesting;
    return end;
  }

  End read_list_body(Closer closer) {
    // Every operator but a single pipe starts a new pipeline at stage 0. On a fresh count `a | b
    // && c` puts a at pipeline 1 stage 0, b at pipeline 1 stage 1 and c at pipeline 2 stage 0.
    int pipeline = new_pipeline();
    int stage = 0;
    for (;;) {
      if (full()) {
        fail();
        // Moving to the end makes each enclosing list return in turn.
        i_ = s_.size();
      }
      skip_blanks();
      if (at_end()) {
        // Only a whole script may stop here; a group, substitution or case item still waits for
        // its closer.
        if (closer != Closer::none) fail();
        return End::eof;
      }
      const char c = s_[i_];
      if (c == '#') {
        skip_comment();
      } else if (c == '\n') {
        ++i_;
        // Must run right after the line break, while i_ is on the first body line; otherwise the
        // bodies would be read as commands.
        read_heredocs();
        pipeline = new_pipeline(), stage = 0;
      } else if (c == ';') {
        if (peek(1) == ';' || peek(1) == '&') {  // ;; ;& ;;& end a case item
          i_ += peek(1) == ';' && peek(2) == '&' ? 3 : 2;
          if (closer == Closer::case_item) return End::case_break;
          fail();
        } else {
          ++i_;
        }
        pipeline = new_pipeline(), stage = 0;
      } else if (c == '&' && peek(1) != '>') {
        // Takes & and &&. The &> form is a redirection and falls through to read_command.
        i_ += peek(1) == '&' ? 2 : 1;
        pipeline = new_pipeline(), stage = 0;
      } else if (c == '|') {
        if (peek(1) == '|') {
          i_ += 2;
          pipeline = new_pipeline(), stage = 0;
        } else {
          // |& also pipes the error output, but for numbering it is an ordinary pipe.
          i_ += peek(1) == '&' ? 2 : 1;
          ++stage;
        }
      } else if (c == ')') {
        ++i_;
        if (closer == Closer::paren) return End::paren;
        // A stray ) is stepped over and reading goes on, with the command line marked unreadable.
        fail();
      } else if (c == '(' && peek(1) == '(') {
        skip_arithmetic(2);
      } else if (c == '(') {
        ++i_;
        read_group(Closer::paren, pipeline, stage);
      } else {
        End end = End::eof;
        // True means that a } or esac closed this very list, with `end` telling which; otherwise
        // i_ is on an operator or a line break for the next turn.
        if (read_command(closer, pipeline, stage, end)) return end;
      }
    }
  }

  // A ( ) or { } group at a pipeline's stage: its commands are piped as the group is, and the
  // redirections after it apply to each of them.
  void read_group(Closer closer, int pipeline, int stage) {
    Context saved = ctx_;
    // Only the outermost group sets the place. In `(a | (b; c)) | d` both b and c keep stage 0 of
    // the outer group, which is where their output meets d.
    if (!ctx_.in_group) {
      ctx_.in_group = true;
      ctx_.group_pipeline = pipeline;
      ctx_.group_stage = stage;
    }
    // Every command appended from here on was found inside the group, directly or in a
    // substitution.
    const std::size_t first = out_.commands.size();
    End end = read_list(closer);
    ctx_ = saved;
    if (end != (closer == Closer::paren ? End::paren : End::brace)) {
      fail();
      return;
    }
    std::vector<ShellRedirection> after;
    for (;;) {
      skip_blanks();
      if (at_end() || !redirection_here()) break;
      // No single command owns this redirection, so it is read for npos and then copied to each
      // command below.
      after.push_back(read_redirection(npos));
    }
    // The origin and parent test leaves out commands that merely sit in a substitution of the
    // group: in `{ a $(b); } > f` the redirection goes to a and not to b.
    for (std::size_t k = first; k < out_.commands.size(); ++k)
      if (out_.commands[k].origin == ctx_.origin && out_.commands[k].parent == ctx_.parent)
        for (const auto& r : after) out_.commands[k].redirections.push_back(r);
  }

  // (( ... )) or $(( ... )): skipped whole, parentheses counted from `open` already seen.
  void skip_arithmetic(int open) {
    // i_ must be on the first of the `open` parentheses. They are stepped over at once, so depth
    // starts at their number and the loop ends just after the one that brings it to 0.
    i_ += static_cast<std::size_t>(open);
    int depth = open;
    while (!at_end() && depth > 0) {
      if (s_[i_] == '(') ++depth;
      if (s_[i_] == ')') --depth;
      ++i_;
    }
    if (depth > 0) fail();
  }

  // <( or >( at j: a process substitution, no redirection.
  bool process_substitution_at(std::size_t j) const {
    return j + 1 < s_.size() && (s_[j] == '<' || s_[j] == '>') && s_[j + 1] == '(';
  }

  bool redirection_here() const {
    // Looks ahead without moving i_. A descriptor counts only when it touches the operator: `2>f`
    // is a redirection, while in `2 >f` the 2 is a word.
    std::size_t j = i_;
    while (j < s_.size() && is_digit(s_[j])) ++j;
    if (j == i_ && j < s_.size() && s_[j] == '{') {  // {name}> : a descriptor chosen by the shell
      std::size_t k = j + 1;
      while (k < s_.size() && is_name_char(s_[k])) ++k;
      // The last test asks for at least one character in the name, so {} is not taken for a
      // descriptor.
      if (k < s_.size() && s_[k] == '}' && k > j + 1) j = k + 1;
    }
    if (j < s_.size() && (s_[j] == '<' || s_[j] == '>')) return !process_substitution_at(j);
    // &> takes no descriptor in front, hence the test that nothing was stepped over.
    return j == i_ && j + 1 < s_.size() && s_[j] == '&' && s_[j + 1] == '>';
  }

  // Call it only where redirection_here is true: the first loop runs on to the next <, > or &,
  // whatever lies between. For 2>&1 the 2 is stepped over, op is ">&" and the target is 1.
  ShellRedirection read_redirection(std::size_t command) {
    while (!at_end() && s_[i_] != '<' && s_[i_] != '>' && s_[i_] != '&') ++i_;  // the descriptor
    // Longer operators must stand before those they begin with. With "<" first, <<EOF would match
    // as "<" and no here-document would be queued.
    static constexpr std::array<std::string_view, 12> kOps = {"<<<", "<<-", "&>>", "<<", "<>", "<&",
                                                              ">>",  ">|",  ">&",  "&>", "<",  ">"};
    ShellRedirection r;
    for (auto op : kOps)
      if (s_.substr(i_, op.size()) == op) {
        r.op = op;
        break;
      }
    i_ += r.op.size();
    skip_blanks();
    const std::size_t start = i_;
    if (!at_end() && !is_operator_char(s_[i_]) && s_[i_] != '\n') r.target = read_word(command, npos);
    // The positions tell a missing target from an empty one: for '' the text is empty as well, but
    // end is past begin.
    if (r.target.text.empty() && r.target.end == r.target.begin) fail();  // nothing to redirect to
    if (r.op == "<<" || r.op == "<<-") {
      // Looks at the source, because the target has lost its quotes: <<'EOF' and <<EOF both have
      // the text EOF.
      const std::string_view raw = s_.substr(start, i_ - start);
      const bool quoted = raw.find_first_of("'\"\\") != std::string_view::npos;
      pending_.push_back({command, r.target.text, quoted, r.op == "<<-"});
    }
    return r;
  }

  // Here-document bodies begin after the line that named them, in order.
  void read_heredocs() {
    std::vector<Heredoc> docs;
    // Empties pending_ at once, so the next line break does not read the same bodies again.
    docs.swap(pending_);
    for (const auto& doc : docs) {
      const std::size_t begin = i_;
      std::size_t end = s_.size();
      bool closed = false;
      while (!at_end()) {
        std::size_t line_end = s_.find('\n', i_);
        if (line_end == std::string_view::npos) line_end = s_.size();
        std::string_view line = s_.substr(i_, line_end - i_);
        // Tabs are removed only to compare the line with the delimiter; the body taken below still
        // has them.
        if (doc.strip_tabs)
          while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
        // The whole line must match, so a delimiter followed by a blank does not close the
        // document.
        if (line == doc.delimiter) {
          end = i_;
          closed = true;
          // The last line may have no line break, and line_end + 1 would then be past the end.
          i_ = std::min(s_.size(), line_end + 1);
          break;
        }
        i_ = std::min(s_.size(), line_end + 1);
      }
      if (!closed) fail();
      // A document that belongs to a group has no command to hang on; its body has been stepped
      // over and is not read.
      if (doc.command == npos || doc.command >= out_.commands.size()) continue;
      const std::string_view body = s_.substr(begin, end - begin);
      // Fed to a shell, the body is its script; otherwise it is data, but an unquoted one's
      // substitutions still run.
      const bool shell = is_shell_program(out_.commands[doc.command].program_name);
      if (shell) {
        run_script(std::string(body), doc.command);
      } else if (!doc.quoted) {
        Context sub{Origin::substitution, doc.command, npos, false, 0, 0};
        Reader reader(body, shared_, depth_ + 1, sub);
        reader.read_expansions();
      }
    }
  }

  // Reads one simple command (reserved words before it stepped over). True when the list ends
  // here (a closing } or esac).
  bool read_command(Closer closer, int pipeline, int stage, End& end) {
    // The entry is added before its words are read, so that substitutions in them can name it as
    // their parent. This also puts parents before children, which drop_empty relies on. The index
    // is kept instead of a reference, because the list grows meanwhile and may move.
    const std::size_t index = out_.commands.size();
    {
      SimpleCommand c;
      c.pipeline = pipeline, c.stage = stage;
      // Outside a group, the group's place is the command's own.
      c.group_pipeline = ctx_.in_group ? ctx_.group_pipeline : pipeline;
      c.group_stage = ctx_.in_group ? ctx_.group_stage : stage;
      c.origin = ctx_.origin, c.parent = ctx_.parent, c.parent_word = ctx_.parent_word;
      out_.commands.push_back(std::move(c));
    }
    std::vector<ShellWord> words;
    std::vector<ShellRedirection> redirections;
    // The span of real words and redirections in the source. Reserved words do not call mark, so
    // `if ls -l; then` gives the text "ls -l".
    std::size_t text_begin = npos, text_end = 0;
    // Stays true past a reserved word, so that in `if ! ls` each of the first two is recognised in
    // turn.
    bool at_start = true;
    bool ends_list = false;
    auto mark = [&](std::size_t from) {
      if (text_begin == npos) text_begin = from;
      text_end = i_;
    };
    while (!full()) {
      skip_blanks();
      if (at_end()) break;
      const char c = s_[i_];
      // The operator is not consumed: read_list_body needs it to number what comes next.
      if (c == '\n' || c == ';' || c == '|' || c == ')' || (c == '&' && peek(1) != '>')) break;
      if (c == '#') {
        skip_comment();
        break;
      }
      if (c == '(') {
        // name() starts a function: its body follows as commands of their own.
        std::size_t k = i_ + 1;
        while (k < s_.size() && is_blank(s_[k])) ++k;
        // Exactly one word followed by () is a function's name. The word is forgotten and the
        // state reset, so that the { of the body is seen as a reserved word again.
        if (words.size() == 1 && redirections.empty() && k < s_.size() && s_[k] == ')') {
          i_ = k + 1;
          words.clear();
          text_begin = npos;
          at_start = true;
          continue;
        }
        if (at_start && words.empty() && peek(1) == '(') {
          skip_arithmetic(2);
          continue;
        }
        fail();  // a parenthesis the shell refuses here
        ++i_;
        continue;
      }
      const std::size_t start = i_;
      if (redirection_here()) {
        redirections.push_back(read_redirection(index));
        mark(start);
        at_start = false;
        continue;
      }
      std::vector<std::size_t> braces;
      // words.size() is the place this word is about to take, and so the parent_word of any
      // command found in it.
      ShellWord w = read_word(index, words.size(), &braces);
      if (i_ == start) {  // nothing the word reader takes: step over it rather than loop
        fail();
        ++i_;
        continue;
      }
      // A reserved word is one only unquoted and at the command's start.
      if (at_start && s_.substr(start, i_ - start) == w.text && is_reserved_word(w.text)) {
        if (w.text == "{") {
          // The group's commands get entries of their own. This one stays empty, unless more
          // follows, and is then removed by drop_empty.
          read_group(Closer::brace, pipeline, stage);
          continue;
        }
        if (w.text == "}") {
          if (closer == Closer::brace) {
            // The closer itself gives no word; read_list_body passes `end` up to read_group, which
            // checks it.
            end = End::brace;
            ends_list = true;
          } else {
            fail();
          }
          break;
        }
        if (w.text == "esac") {
          if (closer == Closer::case_item) {
            end = End::esac;
            ends_list = true;
          } else {
            fail();
          }
          break;
        }
        if (w.text == "for" || w.text == "select") {
          skip_loop_header(index);
          // The header stops before its ; or line break, and what follows `do` is read as further
          // commands by the list.
          break;
        }
        if (w.text == "case") {
          read_case(index);
          continue;
        }
        if (w.text == "function") {
          skip_blanks();
          // The name is read and dropped, as is an optional (), and the body then starts as at a
          // command's start.
          if (!at_end() && !is_operator_char(s_[i_])) (void)read_header_word(index);
          skip_blanks();
          if (peek(0) == '(' && peek(1) == ')') i_ += 2;
          continue;
        }
        if (w.text == "[[") {
          // From here to ]] the operators are words, so the test must be read apart from this
          // loop, which would end the command at the first &&.
          read_condition(index, words, w);
          mark(start);
          at_start = false;
          continue;
        }
        continue;  // if then else elif fi do done while until ! coproc
      }
      at_start = false;
      // Must come before expand_braces: the array's text is added at the end, so the offsets in
      // `braces` still fit.
      if (w.assignment && peek(0) == '(') read_array(index, w);  // a=(one two)
      for (auto& expanded : expand_braces(std::move(w), braces)) words.push_back(std::move(expanded));
      mark(start);
    }
    // Taken only now, because reading the words may have added commands and moved the list.
    SimpleCommand& cmd = out_.commands[index];
    cmd.words = std::move(words);
    cmd.redirections = std::move(redirections);
    if (text_begin != npos) cmd.text = std::string(trim_blanks(s_.substr(text_begin, text_end - text_begin)));
    // Must come before run_scripts, which needs the program and its arguments.
    resolve_program(cmd, text_begin);
    run_scripts(index);
    return ends_list;
  }

  // for NAME in WORDS; / select ...: the words are no command (their substitutions are).
  void skip_loop_header(std::size_t index) {
    skip_blanks();
    // The arithmetic form, for ((i=0; i<3; ++i)), holds semicolons that would otherwise end the
    // header.
    if (peek(0) == '(' && peek(1) == '(') {
      skip_arithmetic(2);
      return;
    }
    while (!full()) {
      skip_blanks();
      if (at_end() || s_[i_] == '\n' || s_[i_] == ';' || is_operator_char(s_[i_])) return;
      if (s_[i_] == '#') {
        skip_comment();
        return;
      }
      const std::size_t start = i_;
      ShellWord w = read_header_word(index);
      if (i_ == start) {
        fail();
        ++i_;
      }
      // `for x do` has no ; before the do, so it is taken here. A quoted "do" is not plain and
      // stays one of the words.
      if (w.plain && w.text == "do") return;
    }
  }

  // case WORD in PATTERN) LIST ;; ... esac
  void read_case(std::size_t index) {
    skip_blanks();
    (void)read_header_word(index);
    // Line breaks are free between the parts of a case, but here-documents named earlier on the
    // line still begin after them, so they are read here as well.
    auto skip_space = [&] {
      for (;;) {
        skip_blanks();
        if (peek(0) == '\n') {
          ++i_;
          read_heredocs();
        } else if (peek(0) == '#') {
          skip_comment();
        } else {
          return;
        }
      }
    };
    skip_space();
    // Asks for a delimiter after the word, so that "inside" is not taken for "in".
    auto word_here = [&](std::string_view word) {
      return s_.substr(i_, word.size()) == word &&
             (i_ + word.size() == s_.size() || is_blank(s_[i_ + word.size()]) || s_[i_ + word.size()] == '\n' ||
              s_[i_ + word.size()] == ';' || s_[i_ + word.size()] == ')');
    };
    if (!word_here("in")) {
      fail();
      return;
    }
    i_ += 2;
    while (!full()) {
      skip_space();
      if (at_end()) {
        fail();
        return;
      }
      if (word_here("esac")) {
        i_ += 4;
        return;
      }
      // The ( before a pattern is optional.
      if (s_[i_] == '(') ++i_;
      for (;;) {  // the pattern, alternatives split by |
        skip_blanks();
        if (at_end()) {
          fail();
          return;
        }
        if (s_[i_] == ')') {
          ++i_;
          break;
        }
        if (s_[i_] == '|') {
          ++i_;
          continue;
        }
        // A character that read_word does not take would leave i_ in place and loop here, so the
        // case is given up.
        const std::size_t start = i_;
        (void)read_header_word(index);
        if (i_ == start) {
          fail();
          return;
        }
      }
      // A list that ends with ;; brings the next pattern. After esac the case is over, and at the
      // end of the text the list has already called fail.
      const End end = read_list(Closer::case_item);
      if (end == End::esac || end == End::eof) return;
    }
  }

  // [[ ... ]]: its && || < > ( ) are words of the test, not operators.
  void read_condition(std::size_t index, std::vector<ShellWord>& words, ShellWord opener) {
    // [[ becomes the first word, so the test is later resolved as a program of that name.
    words.push_back(std::move(opener));
    while (!full()) {
      skip_blanks();
      if (at_end()) {
        fail();
        return;
      }
      // A line break inside the test separates words as a blank does.
      if (s_[i_] == '\n') {
        ++i_;
        continue;
      }
      ShellWord w;
      w.begin = i_;
      // Operator characters that touch become one word, such as &&, while <( is left to read_word
      // so that its commands are read.
      if (is_operator_char(s_[i_]) && !process_substitution_at(i_)) {
        while (!at_end() && is_operator_char(s_[i_])) w.text += s_[i_++];
        w.end = i_;
      } else {
        w = read_word(index, words.size());
        if (w.end == w.begin) {
          fail();
          ++i_;
          continue;
        }
      }
      // A quoted "]]" is not plain and does not close the test.
      const bool closes = w.plain && w.text == "]]";
      words.push_back(std::move(w));
      if (closes) return;
    }
  }

  void read_array(std::size_t command, ShellWord& w) {
    // i_ is on the opening parenthesis. The array goes into the word as written, with its quotes,
    // so what read_quoted_or_expansion decodes into scratch is dropped. The call is still needed
    // to step over a quoted ) and to read the substitutions, which it notes on w.
    const std::size_t start = i_;
    int depth = 0;
    while (!at_end()) {
      char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      if (c == '\'' || c == '"' || c == '$' || c == '`') {
        std::string scratch;
        read_quoted_or_expansion(scratch, command, npos, w);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) {
        ++i_;
        break;
      }
      ++i_;
    }
    if (depth != 0) fail();
    w.text.append(s_.substr(start, std::min(i_, s_.size()) - start));
    w.end = i_;
    w.plain = false;
  }

  // One word: quotes removed and escapes resolved; each substitution in it read as commands whose
  // parent is `command` (word `word_index` of it).
  // A word read for no place in the command's words (a loop's header, a case's subject or
  // pattern, a function's name): only its substitutions count.
  ShellWord read_header_word(std::size_t command) { return read_word(command, npos); }

  // `braces` gets where its unquoted { , } stand in its text: what brace expansion reads.
  ShellWord read_word(std::size_t command, std::size_t word_index, std::vector<std::size_t>* braces = nullptr) {
    // Each turn takes one piece, and the tests must keep their order: <( and an extended pattern
    // come before is_operator_char, which would end the word on them. The result may be empty with
    // i_ unmoved, when an operator stands first, so callers compare positions to avoid looping.
    ShellWord w;
    w.begin = i_;
    bool name_part = true;  // no quote or expansion yet: an assignment's name may stand here
    while (!at_end()) {
      const char c = s_[i_];
      if (is_blank(c) || c == '\n') break;
      if (c == '\\') {
        // A joined line leaves plain and name_part as they were.
        if (peek(1) == '\n') {
          i_ += 2;
          continue;
        }
        w.plain = false, name_part = false;
        if (i_ + 1 >= s_.size()) {
          w.text += '\\';
          ++i_;
          continue;
        }
        w.text += s_[i_ + 1];
        i_ += 2;
        continue;
      }
      if (c == '\'' || c == '"' || c == '$' || c == '`') {
        name_part = false;
        read_quoted_or_expansion(w.text, command, word_index, w);
        continue;
      }
      if ((c == '<' || c == '>') && peek(1) == '(') {
        name_part = false;
        // The substitution moves i_ and adds commands but returns no text, so its source is copied
        // from start.
        const std::size_t start = i_;
        read_substitution(2, command, word_index);
        w.text.append(s_.substr(start, i_ - start));
        w.plain = false, w.substituted = true;
        continue;
      }
      if (c == '(' && !w.text.empty() && std::string_view("@!+*?").find(w.text.back()) != std::string_view::npos) {
        const std::size_t start = i_;  // an extended pattern: @(a|b)
        // Goes to 1 on the ( itself, so that nested alternatives such as @(a|(b)) end at the last
        // ).
        int depth = 0;
        while (!at_end()) {
          if (s_[i_] == '(') ++depth;
          if (s_[i_] == ')' && --depth == 0) {
            ++i_;
            break;
          }
          ++i_;
        }
        if (depth != 0) fail();
        w.text.append(s_.substr(start, i_ - start));
        w.plain = false;
        continue;
      }
      if (is_operator_char(c)) break;
      // The text does not hold the = yet, so it is just the name. Once a quote or expansion has
      // been seen, as in 'A'=1, the word is no assignment.
      if (c == '=' && name_part && !w.assignment && is_assignment_name(w.text)) w.assignment = true;
      if (c == '*' || c == '?' || c == '[') w.plain = false;
      // The size before the append is the offset the character will have: x{a,b} gives 1, 3 and 5.
      // Quoted or escaped braces take other branches and are not marked.
      if (braces && (c == '{' || c == ',' || c == '}')) braces->push_back(w.text.size());
      w.text += c;
      ++i_;
    }
    w.end = i_;
    return w;
  }

  // ' " $ `: the quoted text or the expansion starting at i_, appended to `text` as the shell
  // reads it (an expansion as written).
  void read_quoted_or_expansion(std::string& text, std::size_t command, std::size_t word_index, ShellWord& w) {
    // The text and the word are separate arguments, so a caller can drop the text in a scratch
    // string and still have the flags set on its word.
    const char c = s_[i_];
    w.plain = false;
    if (c == '\'') {
      const std::size_t close = s_.find('\'', i_ + 1);
      if (close == std::string_view::npos) {
        fail();
        text.append(s_.substr(i_ + 1));
        // Going to the end stops every loop that would read on from an open quote.
        i_ = s_.size();
        return;
      }
      text.append(s_.substr(i_ + 1, close - i_ - 1));
      i_ = close + 1;
      return;
    }
    if (c == '"') {
      ++i_;
      read_double_quoted(text, command, word_index, w);
      return;
    }
    if (c == '$' && peek(1) == '\'') {
      i_ += 2;
      read_ansi_c(text);
      return;
    }
    if (c == '$' && peek(1) == '"') {
      i_ += 2;
      read_double_quoted(text, command, word_index, w);
      return;
    }
    // A longer command list is the sign that the expansion held a substitution; $x alone leaves
    // the flag as it is.
    const std::size_t before = out_.commands.size();
    read_dollar_or_backtick(text, command, word_index);
    if (out_.commands.size() > before) w.substituted = true;
  }

  // Inside "...", from after the opening quote to after the closing one.
  void read_double_quoted(std::string& text, std::size_t command, std::size_t word_index, ShellWord& w) {
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return;
      }
      if (c == '\\') {
        const char next = peek(1);
        if (next == '\n') {
          i_ += 2;
        } else if (next == '$' || next == '`' || next == '"' || next == '\\') {
          text += next;
          i_ += 2;
        } else {
          // Only the backslash is taken; the character after it is appended on the next turn, so
          // "\n" stays two characters.
          text += '\\';
          ++i_;
        }
        continue;
      }
      if (c == '$' || c == '`') {
        const std::size_t before = out_.commands.size();
        read_dollar_or_backtick(text, command, word_index);
        if (out_.commands.size() > before) w.substituted = true;
        continue;
      }
      text += c;
      ++i_;
    }
    fail();  // the quote never closed
  }

  // $'...': the escapes the shell decodes, so that $'\x62ash' is read as bash.
  void read_ansi_c(std::string& text) {
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '\'') {
        ++i_;
        return;
      }
      // A backslash that is the last character of the text has nothing to decode and is kept.
      if (c != '\\' || i_ + 1 >= s_.size()) {
        text += c;
        ++i_;
        continue;
      }
      const char e = s_[i_ + 1];
      i_ += 2;
      switch (e) {
        case 'a':
          text += '\a';
          break;
        case 'b':
          text += '\b';
          break;
        case 'e':
        case 'E':
          text += '\x1b';
          break;
        case 'f':
          text += '\f';
          break;
        case 'n':
          text += '\n';
          break;
        case 'r':
          text += '\r';
          break;
        case 't':
          text += '\t';
          break;
        case 'v':
          text += '\v';
          break;
        case '\\':
        case '\'':
        case '"':
        case '?':
          text += e;
          break;
        case 'c':
          // \cA is 0x41 & 0x1F = 1, the control character.
          if (!at_end()) text += static_cast<char>(s_[i_++] & 0x1F);
          break;
        case 'x':
        case 'u':
        case 'U': {
          const int most = e == 'x' ? 2 : e == 'u' ? 4 : 8;
          std::uint32_t cp = 0;
          int n = 0;
          // The bound matters as much as the digit test: in \x62ash the a is a hex digit too, but
          // two are enough, and 6 * 16 + 2 = 98 is b.
          while (n < most && !at_end() && hex_value(s_[i_]) >= 0)
            cp = cp * 16 + static_cast<std::uint32_t>(hex_value(s_[i_++])), ++n;
          if (n == 0) {
            // With no digit after it the escape is kept as written.
            text += '\\';
            text += e;
          } else if (e == 'x') {
            text += static_cast<char>(cp);
          } else {
            append_escaped_code_point(text, cp);
          }
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            std::uint32_t v = static_cast<std::uint32_t>(e - '0');
            // e holds the first of at most three octal digits: \142 gives 1, 12, 98, which is b.
            for (int n = 1; n < 3 && !at_end() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
              v = v * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
            text += static_cast<char>(v & 0xFF);
          } else {
            text += '\\';
            text += e;
          }
      }
    }
    fail();
  }

  // $( ), $(( )), ${ }, $NAME or ` `: appended as written; the commands of a substitution read.
  void read_dollar_or_backtick(std::string& text, std::size_t command, std::size_t word_index) {
    const std::size_t start = i_;
    if (s_[i_] == '`') {
      read_backticks(command, word_index);
    } else if (peek(1) == '(' && peek(2) == '(') {
      // Steps over the $, so that i_ is on the first of the two parentheses.
      ++i_;
      skip_arithmetic(2);
    } else if (peek(1) == '(') {
      read_substitution(2, command, word_index);
    } else if (peek(1) == '{') {
      read_parameter(command, word_index);
    } else {
      // Takes the $ alone; the name is read by the caller as ordinary characters, which gives the
      // same text.
      ++i_;
    }
    text.append(s_.substr(start, i_ - start));
  }

  // $( ... ), <( ... ), >( ... ): commands of their own, read in place up to the closing ).
  void read_substitution(std::size_t opener, std::size_t command, std::size_t word_index) {
    i_ += opener;
    // The list is read in place, with a context that makes its commands children of `command`.
    // Depth and context are put back on both paths, or later commands would hang on the wrong
    // parent.
    Context saved = ctx_;
    ctx_ = Context{Origin::substitution, command, word_index, false, 0, 0};
    ++depth_;
    if (depth_ > kMaxDepth) {
      fail();
      i_ = s_.size();
    } else {
      const End end = read_list(Closer::paren);
      if (end != End::paren) fail();
    }
    --depth_;
    ctx_ = saved;
  }

  // ` ... `: the text between the backticks, its \` \\ \$ unescaped, read as its own script.
  void read_backticks(std::size_t command, std::size_t word_index) {
    ++i_;
    // Escapes are resolved first, so the text differs from the source and needs a Reader of its
    // own. Nested backticks lose one layer of backslashes here and become a substitution for that
    // Reader.
    std::string inner;
    while (!at_end() && s_[i_] != '`') {
      if (s_[i_] == '\\' && i_ + 1 < s_.size()) {
        const char next = s_[i_ + 1];
        if (next == '`' || next == '\\' || next == '$') {
          inner += next;
        } else if (next != '\n') {
          inner += '\\';
          inner += next;
        }
        i_ += 2;
        continue;
      }
      inner += s_[i_++];
    }
    if (at_end()) {
      fail();
      // No commands are read from a substitution that does not end.
      return;
    }
    ++i_;
    Reader reader(inner, shared_, depth_ + 1, Context{Origin::substitution, command, word_index, false, 0, 0});
    reader.read_script();
  }

  // ${ ... }: skipped to its closing brace; substitutions inside it still run.
  void read_parameter(std::size_t command, std::size_t word_index) {
    i_ += 2;
    int depth = 1;
    std::string scratch;
    // Takes the flags nobody needs: the callers notice a substitution in here by the growth of the
    // command list.
    ShellWord ignored;
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '\\') {
        // Stepping over the pair keeps an escaped } from closing the expansion.
        i_ += 2;
      } else if (c == '\'' || c == '"' || c == '$' || c == '`') {
        read_quoted_or_expansion(scratch, command, word_index, ignored);
      } else if (c == '{') {
        ++depth, ++i_;
      } else if (c == '}') {
        ++i_;
        if (--depth == 0) return;
      } else {
        ++i_;
      }
    }
    fail();
  }

  // {a,b,c} in a word becomes one word per alternative (one group, the first).
  static std::vector<ShellWord> expand_braces(ShellWord w, const std::vector<std::size_t>& marks) {
    std::vector<ShellWord> out;
    // Tries each { in turn until one opens a usable group. For x{a,b}y the marks are 1, 3 and 5;
    // the prefix is x, the suffix y, and the cuts at 3 and 5 give xay and xby.
    for (std::size_t m = 0; m < marks.size(); ++m) {
      if (w.text[marks[m]] != '{') continue;
      int depth = 0;
      std::vector<std::size_t> commas;
      std::size_t close = npos;
      for (std::size_t k = m; k < marks.size(); ++k) {
        const char c = w.text[marks[k]];
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) {
          close = marks[k];
          break;
        }
        // Only commas of the outer level split, so {a,{b,c}} gives a and {b,c}, the inner group
        // staying as written.
        if (c == ',' && depth == 1) commas.push_back(marks[k]);
      }
      // {a} and an unclosed { are no groups, so the search goes on with the next mark.
      if (close == npos || commas.empty() || commas.size() + 1 > kMaxBraceWords) continue;
      const std::string prefix = w.text.substr(0, marks[m]);
      const std::string suffix = w.text.substr(close + 1);
      std::size_t from = marks[m] + 1;
      // The closing brace serves as the last cut, so the final alternative needs no code of its
      // own.
      commas.push_back(close);
      for (std::size_t cut : commas) {
        ShellWord e = w;
        e.text = prefix;
        e.text.append(w.text, from, cut - from).append(suffix);
        e.assignment = false;
        e.plain = false;
        from = cut + 1;
        // {,b} standing alone has an empty first alternative, which makes no word.
        if (!e.text.empty()) out.push_back(std::move(e));
      }
      return out;
    }
    out.push_back(std::move(w));
    return out;
  }

  // The program past assignments and wrappers.
  void resolve_program(SimpleCommand& cmd, std::size_t text_begin) {
    std::size_t k = 0;
    while (k < cmd.words.size() && cmd.words[k].assignment) ++k;
    // A command of assignments alone runs no program, and cmd.program is left unset.
    if (k == cmd.words.size()) return;
    cmd.first_word = k;
    std::string implied;  // a wrapper that starts a shell of its own
    std::size_t last = k;
    // Each turn steps over one wrapper. In `sudo -u root nice rm` k goes from 0 to 3 to 4, where
    // rm is no wrapper and the loop stops. The guard bounds the turns, as env -S can add words on
    // the way.
    for (std::size_t guard = 0; guard <= cmd.words.size() && k < cmd.words.size(); ++guard) {
      const std::size_t next = skip_wrapper(cmd.words, k, program_base_name(cmd.words[k].text), implied);
      if (next == k) break;
      last = k;
      k = next;
    }
    if (k >= cmd.words.size() && !implied.empty()) {
      // With `sudo -s` and nothing after it, a shell runs that no word names: only program_name is
      // set, so arguments() stays empty.
      cmd.program_name = implied;
      return;
    }
    cmd.program = k < cmd.words.size() ? k : last;  // a wrapper with no command is the program
    const ShellWord& pw = cmd.words[cmd.program];
    cmd.program_name = program_base_name(pw.text);
    // The offset just past the program in cmd.text. Words put in by splice_split have no position
    // in the source, and the tests keep such a word from setting an offset.
    if (text_begin != npos && pw.end > pw.begin && pw.end >= text_begin && pw.end - text_begin <= cmd.text.size())
      cmd.program_end = pw.end - text_begin;
    // A program named by a pattern is whatever the pattern finds: nothing can be told of it.
    if (pw.text != "[" && pw.text != "[[" && !pw.substituted && pw.text.find_first_of("*?[") != std::string::npos)
      fail();
  }

  // The index of the word after the wrapper at k and its options; k when it is no wrapper.
  static std::size_t skip_wrapper(std::vector<ShellWord>& words, std::size_t k, const std::string& name,
                                  std::string& implied) {
    // What must be known of a wrapper to find where its options stop. An option that takes a value
    // and is missing here would make its value look like the program.
    struct Wrapper {
      std::string_view name;
      std::string_view short_values;              // short options that take the next word (or the rest of theirs)
      std::string_view short_attached;            // short options whose value may only be attached
      std::vector<std::string_view> long_values;  // long options that take the next word without =
      std::string_view shell_flags;               // short options that start a shell when no command follows
      bool duration = false;                      // timeout: a duration before the command
      bool assignments = false;                   // env: NAME=value words before the command
    };
    static const std::vector<Wrapper> kWrappers = {
        {"sudo",
         "ugCDhprtUT",
         "",
         {"user", "group", "close-from", "chdir", "host", "prompt", "role", "type", "other-user", "command-timeout",
          "chroot"},
         "si",
         false,
         true},
        {"doas", "uC", "", {}, "s", false, false},
        {"env", "uCS", "", {"unset", "chdir", "split-string"}, "", false, true},
        {"command", "", "", {}, "", false, false},
        {"builtin", "", "", {}, "", false, false},
        {"exec", "a", "", {}, "", false, false},
        {"nohup", "", "", {}, "", false, false},
        {"xargs",
         "adEILnPs",
         "eil",
         {"arg-file", "delimiter", "max-args", "max-procs", "max-chars", "process-slot-var"},
         "",
         false,
         false},
        {"time", "fo", "", {"format", "output"}, "", false, false},
        {"nice", "n", "", {"adjustment"}, "", false, false},
        {"timeout", "sk", "", {"signal", "kill-after"}, "", true, false},
    };
    auto it = std::find_if(kWrappers.begin(), kWrappers.end(), [&](const Wrapper& w) { return w.name == name; });
    // Returning k itself is the sign for "no wrapper" that ends the loop in resolve_program.
    if (it == kWrappers.end()) return k;
    const Wrapper& w = *it;
    bool shell = false;
    std::size_t n = k + 1;
    while (n < words.size()) {
      const std::string a = words[n].text;
      if (a == "--") {
        ++n;
        break;
      }
      if (name == "env" && a == "-") {  // env - : an empty environment
        ++n;
        continue;
      }
      // A lone - or a word without a dash is the end of the options.
      if (a.size() < 2 || a[0] != '-') break;
      if (a[1] == '-') {
        const std::size_t eq = a.find('=');
        const std::string_view option =
            std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        if (option == "shell" || option == "login") shell = shell || !w.shell_flags.empty();
        std::string split;
        // `--user root` takes two words, `--user=root` only one.
        const bool takes = eq == std::string::npos &&
                           std::find(w.long_values.begin(), w.long_values.end(), option) != w.long_values.end();
        if (name == "env" && option == "split-string")
          split = eq == std::string::npos ? (n + 1 < words.size() ? words[n + 1].text : "") : a.substr(eq + 1);
        n += takes ? 2 : 1;
        if (!split.empty()) {
          // Returns the place where the new words begin, so the next turn of resolve_program looks
          // at the first of them.
          splice_split(words, n, split);
          return n;
        }
        continue;
      }
      std::size_t step = 1;
      // Letters may be clustered: in -nu the u is last and its value is the next word, so step is
      // 2; in -uroot the value is the rest of the word and step stays 1.
      for (std::size_t p = 1; p < a.size(); ++p) {
        const char ch = a[p];
        if (name == "nice" && is_digit(ch)) break;  // nice -5
        if (w.shell_flags.find(ch) != std::string_view::npos) shell = true;
        // What follows such a letter is its value and must not be read as more options.
        if (w.short_attached.find(ch) != std::string_view::npos) break;
        if (w.short_values.find(ch) != std::string_view::npos) {
          std::string value = p + 1 < a.size() ? a.substr(p + 1) : (n + 1 < words.size() ? words[n + 1].text : "");
          if (p + 1 == a.size()) step = 2;
          if (name == "env" && ch == 'S') {
            n += step;
            splice_split(words, n, value);
            return n;
          }
          break;
        }
      }
      n += step;
    }
    // Looks at the text and not at the assignment flag, which words from splice_split do not
    // carry.
    if (w.assignments)
      while (n < words.size() && words[n].text.find('=') != std::string::npos &&
             is_assignment_name(std::string_view(words[n].text).substr(0, words[n].text.find('='))))
        ++n;
    if (w.duration && n < words.size()) ++n;
    // Only when no command follows: `sudo -s ls` still names ls.
    if (n >= words.size() && shell) implied = "sh";
    return n;
  }

  // env -S "bash -x": the string's words stand where the command goes on.
  static void splice_split(std::vector<ShellWord>& words, std::size_t at, const std::string& value) {
    std::vector<ShellWord> inserted;
    for (auto& part : split_blanks(value)) {
      ShellWord sw;
      sw.text = std::move(part);
      // These words were not written as such in the source, so they are not plain.
      sw.plain = false;
      inserted.push_back(std::move(sw));
    }
    // When the option's value is missing, the caller's step of 2 has gone one past the end.
    if (at > words.size()) at = words.size();
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(at), inserted.begin(), inserted.end());
  }

  // What the command runs as a script of its own: sh -c '...', su -c '...', eval ... .
  void run_scripts(std::size_t index) {
    // cmd and name refer into the command list, which run_script grows and may move. So the
    // arguments and the script are copies, and run_script is the last thing done.
    const SimpleCommand& cmd = out_.commands[index];
    if (cmd.program == npos) return;
    const std::string& name = cmd.program_name;
    std::vector<std::string> args = cmd.arguments();
    std::string script;
    bool has_script = false;
    if (name == "eval") {
      // eval joins its arguments with blanks before reading them: `eval a "b c"` runs the script a
      // b c.
      for (const auto& a : args) script += (script.empty() ? "" : " ") + a;
      has_script = !args.empty();
    } else if (name == "su") {
      for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if ((a == "-c" || a == "--command") && k + 1 < args.size()) {
          script = args[k + 1], has_script = true;
          break;
        }
        if (a.starts_with("--command=")) {
          // 10 is the length of "--command=".
          script = a.substr(10), has_script = true;
          break;
        }
      }
    } else if (is_shell_program(name)) {
      // For a shell, c is a flag and the script is the first word that is no option: in `bash -c
      // -x 'ls'` the -x is stepped over and ls is the script.
      bool dash_c = false;
      for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& a = args[k];
        if (a == "--") {
          if (dash_c && k + 1 < args.size()) script = args[k + 1], has_script = true;
          break;
        }
        // These take a file name as the next word, which would otherwise pass for the script.
        if (a == "--rcfile" || a == "--init-file") {
          ++k;
          continue;
        }
        if (a.size() > 1 && (a[0] == '-' || a[0] == '+')) {
          if (a[1] == '-') continue;
          for (std::size_t p = 1; p < a.size(); ++p) {
            if (a[p] == 'c') dash_c = true;
            if (a[p] == 'o' || a[p] == 'O') {
              // The o takes an option's name from the next word, as in `-eo pipefail -c`, so that
              // word is stepped over.
              ++k;
              break;
            }
          }
          continue;
        }
        // Without -c the first operand is a file to run, whose content is not known here, so
        // nothing is read.
        if (dash_c) script = a, has_script = true;
        break;
      }
    }
    if (has_script) run_script(script, index);
  }

  void run_script(const std::string& script, std::size_t parent) {
    // A fresh Reader has its own position and its own waiting here-documents, but shares the
    // command list and the limits.
    Reader reader(script, shared_, depth_ + 1, Context{Origin::script, parent, npos, false, 0, 0});
    reader.read_script();
  }
};

// Commands that hold nothing (reserved words only: a loop's header, a case) are dropped; the
// substitutions they held are given to their own parent.
void drop_empty(ShellCommand& parsed) {
  std::vector<SimpleCommand>& all = parsed.commands;
  // Maps old places to new ones; a parent must be translated, because dropping entries shifts all
  // that follow.
  std::vector<std::size_t> new_index(all.size(), npos);
  std::vector<bool> dropped(all.size(), false);
  std::vector<SimpleCommand> kept;
  kept.reserve(all.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    SimpleCommand& c = all[k];
    // Parents come before their children: their fate is known.
    std::size_t p = c.parent;
    bool climbed = false;
    while (p != npos && dropped[p]) p = all[p].parent, climbed = true;
    c.parent = p;
    // The word index belonged to the parent that went away and means nothing in the one above it.
    // In `for x in $(ls)` the loop's entry is dropped and ls is left with no parent.
    if (climbed) c.parent_word = npos;
    if (c.words.empty() && c.redirections.empty()) {
      // A dropped entry keeps its parent as an old index, which is what a later climb through it
      // reads. Only kept entries are translated to new ones.
      dropped[k] = true;
      continue;
    }
    if (c.parent != npos) c.parent = new_index[c.parent];
    if (c.parent == npos) c.parent_word = npos;
    new_index[k] = kept.size();
    kept.push_back(std::move(c));
  }
  all = std::move(kept);
}

}  // namespace

std::vector<std::string> SimpleCommand::arguments() const {
  std::vector<std::string> out;
  // Without a program there is nothing to count from, even when the command has assignments.
  if (program == npos) return out;
  for (std::size_t k = program + 1; k < words.size(); ++k) out.push_back(words[k].text);
  return out;
}

ShellCommand read_shell_command(std::string_view text) {
  ShellCommand out;
  // out must exist before shared, which holds a reference to it, and every nested Reader writes
  // there.
  Shared shared{out};
  Reader reader(text, shared, 0, Context{});
  reader.read_script();
  drop_empty(out);
  return out;
}

std::string program_base_name(std::string_view word) {
  const std::size_t slash = word.find_last_of('/');
  // /usr/bin/RM becomes rm. A word that ends in a slash is kept whole, as nothing would be left of
  // it.
  if (slash != std::string_view::npos && slash + 1 < word.size()) word.remove_prefix(slash + 1);
  std::string out(word);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_shell_program(std::string_view name) {
  // Expects a name as program_base_name makes it, lower case and without a path. su is listed
  // because it too reads commands from its input, though run_scripts handles its -c apart.
  static constexpr std::array<std::string_view, 14> kShells = {
      "sh", "bash", "zsh", "ksh", "dash", "fish", "ash", "csh", "tcsh", "mksh", "yash", "rbash", "su", "busybox"};
  return std::find(kShells.begin(), kShells.end(), name) != kShells.end();
}

std::string resolve_long_option(std::string_view arg, const std::vector<std::string_view>& known) {
  // The bare -- is no option name, and as a prefix it would match every known one.
  if (!arg.starts_with("--") || arg.size() <= 2) return std::string(arg);
  const std::size_t eq = arg.find('=');
  const std::string_view name = arg.substr(0, eq);
  // Keeps the = with the value, so both can be put back behind the full name.
  const std::string_view value = eq == std::string_view::npos ? std::string_view() : arg.substr(eq);
  std::string_view found;
  int candidates = 0;
  for (auto option : known) {
    // An exact name wins even when it begins others, as --force does --force-with-lease.
    if (option == name) return std::string(arg);
    if (option.starts_with(name)) found = option, ++candidates;
  }
  // No match or several leave the argument as written: --har can only be --hard, but --no-re fits
  // both --no-refresh and --no-recurse-submodules.
  if (candidates != 1) return std::string(arg);
  return std::string(found) + std::string(value);
}

std::vector<std::string> git_verb_and_arguments(const SimpleCommand& command) {
  std::vector<std::string> args = command.arguments();
  std::size_t k = 0;
  static const std::vector<std::string_view> kValued = {
      "-C", "-c", "--git-dir", "--work-tree", "--namespace", "--super-prefix", "--config-env", "--attr-source"};
  // Steps over git's own options to the verb. `git -C dir push --del` skips two words for -C,
  // finds push at k = 2 and returns push and --delete.
  while (k < args.size() && args[k].size() > 1 && args[k][0] == '-') {
    const bool valued = std::find(kValued.begin(), kValued.end(), args[k]) != kValued.end();
    // An attached value, as in --git-dir=x, does not equal the listed name and counts as one word.
    k += valued ? 2 : 1;
  }
  std::vector<std::string> out;
  // An empty result means that no verb was given.
  if (k >= args.size()) return out;
  const std::string verb = args[k];
  out.push_back(verb);
  // Abbreviations are resolved against these lists alone, so an option left out of one can make an
  // ambiguous prefix look unique.
  static const std::vector<std::string_view> kReset = {"--hard",
                                                       "--soft",
                                                       "--mixed",
                                                       "--merge",
                                                       "--keep",
                                                       "--quiet",
                                                       "--no-quiet",
                                                       "--patch",
                                                       "--intent-to-add",
                                                       "--no-refresh",
                                                       "--refresh",
                                                       "--recurse-submodules",
                                                       "--no-recurse-submodules",
                                                       "--pathspec-from-file",
                                                       "--pathspec-file-nul"};
  static const std::vector<std::string_view> kClean = {"--force", "--dry-run", "--quiet", "--exclude", "--interactive"};
  static const std::vector<std::string_view> kBranch = {"--delete",
                                                        "--force",
                                                        "--move",
                                                        "--copy",
                                                        "--list",
                                                        "--all",
                                                        "--remotes",
                                                        "--verbose",
                                                        "--quiet",
                                                        "--track",
                                                        "--no-track",
                                                        "--set-upstream-to",
                                                        "--unset-upstream",
                                                        "--contains",
                                                        "--no-contains",
                                                        "--merged",
                                                        "--no-merged",
                                                        "--column",
                                                        "--no-column",
                                                        "--sort",
                                                        "--points-at",
                                                        "--format",
                                                        "--show-current",
                                                        "--create-reflog",
                                                        "--edit-description",
                                                        "--ignore-case",
                                                        "--abbrev",
                                                        "--no-abbrev",
                                                        "--color",
                                                        "--no-color",
                                                        "--omit-empty",
                                                        "--recurse-submodules"};
  static const std::vector<std::string_view> kPush = {"--force",
                                                      "--force-with-lease",
                                                      "--force-if-includes",
                                                      "--delete",
                                                      "--all",
                                                      "--branches",
                                                      "--mirror",
                                                      "--tags",
                                                      "--follow-tags",
                                                      "--dry-run",
                                                      "--porcelain",
                                                      "--prune",
                                                      "--verbose",
                                                      "--quiet",
                                                      "--set-upstream",
                                                      "--no-verify",
                                                      "--verify",
                                                      "--atomic",
                                                      "--signed",
                                                      "--push-option",
                                                      "--repo",
                                                      "--receive-pack",
                                                      "--exec",
                                                      "--ipv4",
                                                      "--ipv6",
                                                      "--progress",
                                                      "--recurse-submodules",
                                                      "--thin",
                                                      "--no-thin"};
  const std::vector<std::string_view>* known = verb == "reset"    ? &kReset
                                               : verb == "clean"  ? &kClean
                                               : verb == "branch" ? &kBranch
                                               : verb == "push"   ? &kPush
                                                                  : nullptr;
  // After -- the words are paths or names, and one that looks like an option must stay as it is.
  bool operands = false;
  for (std::size_t n = k + 1; n < args.size(); ++n) {
    if (args[n] == "--") operands = true;
    out.push_back(known && !operands ? resolve_long_option(args[n], *known) : args[n]);
  }
  return out;
}

}  // namespace varnolt::mission
