// Lists, pipelines and compound commands as bash's grammar has them: reserved words only at a
// command's start, a subshell or group after any of them (`if (cd x); then`, `time (make)`,
// `! (...)`), here-document bodies after the line that opens them, a function's body kept apart.
#include <algorithm>
#include <array>

#include "mission/shell/reader.hpp"

namespace varnolt::mission::shell {
namespace {

bool is_reserved_word(std::string_view w) {
  // "in" is absent because it is special only in the header of a case or a loop, where the readers
  // of those headers deal with it.
  static constexpr std::array<std::string_view, 20> kWords = {
      "if",     "then", "else", "elif",     "fi", "do", "done", "while", "until",  "for",
      "select", "case", "esac", "function", "{",  "}",  "!",    "[[",    "coproc", "time"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

// Reserved words after which a compound command may close a list: `(x) then`, `(x) do`.
bool follows_group(std::string_view w) {
  static constexpr std::array<std::string_view, 9> kWords = {"then", "else", "elif", "fi", "do",
                                                             "done", "esac", "}",    "in"};
  return std::find(kWords.begin(), kWords.end(), w) != kWords.end();
}

std::string_view trim_blanks(std::string_view t) {
  while (!t.empty() && (is_blank(t.front()) || t.front() == '\n')) t.remove_prefix(1);
  while (!t.empty() && (is_blank(t.back()) || t.back() == '\n')) t.remove_suffix(1);
  return t;
}

}  // namespace

// Takes the name, then one optional subscript, then one optional +, and the text must end there.
// For a[1]+ k goes 1, 4, 5, which is the length, so it holds; a-b stops at 1 and does not.
bool is_assignment_name(std::string_view t) {
  if (t.empty() || !is_name_start(t[0])) return false;
  std::size_t k = 1;
  while (k < t.size() && is_name_char(t[k])) ++k;
  if (k < t.size() && t[k] == '[') {
    std::size_t close = t.find(']', k);
    if (close == std::string_view::npos) return false;
    k = close + 1;
  }
  if (k < t.size() && t[k] == '+') ++k;
  return k == t.size();
}

std::vector<std::string> split_blanks(std::string_view t) {
  std::vector<std::string> out;
  std::size_t k = 0;
  while (k < t.size()) {
    while (k < t.size() && (is_blank(t[k]) || t[k] == '\n')) ++k;
    std::size_t start = k;
    while (k < t.size() && !is_blank(t[k]) && t[k] != '\n') ++k;
    if (k > start) out.emplace_back(t.substr(start, k - start));
  }
  return out;
}

void Reader::fail(const char* why) {
  // The first failure gives the message. Reading usually goes on after a failure, so the later
  // ones must not replace it.
  if (out_.readable) out_.unreadable = why;
  out_.readable = false;
}

void Reader::skip_blanks() {
  while (!at_end()) {
    if (is_blank(s_[i_])) {
      ++i_;
    } else if (s_[i_] == '\\' && peek(1) == '\n') {
      // A backslash before a line break joins the two lines, so it counts as a blank and does not
      // end the command.
      i_ += 2;
    } else {
      break;
    }
  }
}

// Stops on the line break without taking it, because the list reader must still see it to read the
// here-documents due and begin a new pipeline.
void Reader::skip_comment() {
  while (!at_end() && s_[i_] != '\n') ++i_;
}

void Reader::read_script() {
  if (depth_ > kMaxDepth) {
    fail("imbrication trop profonde");
    return;
  }
  (void)read_list(Closer::none);
  // Bodies are read at a line break, so a here-document still pending here never had a line after
  // the one that opened it.
  if (!pending_.empty()) fail("here-document non terminé");
}

void Reader::read_expansions() {
  if (depth_ > kMaxDepth) {
    fail("imbrication trop profonde");
    return;
  }
  // The text gathered in scratch is thrown away; what counts is the commands that the
  // substitutions add to the shared output.
  RawWord scratch;
  while (i_ < s_.size()) {
    char c = s_[i_];
    if (c == '\\') {
      // An escaped dollar or backtick starts nothing. A backslash at the very end moves i_ one
      // past the text, which the loop's test allows for.
      i_ += 2;
    } else if (c == '$' || c == '`') {
      read_dollar_or_backtick(scratch, ctx_.parent, npos);
    } else {
      ++i_;
    }
  }
}

Reader::End Reader::read_list(Closer closer) {
  // Lists nest through groups, cases and substitutions; past the bound nothing more is read.
  if (shared_.nesting >= kMaxNesting) {
    fail("imbrication trop profonde");
    // Moving to the end of the text makes the enclosing lists of this reader stop too, instead of
    // reading on from the middle.
    i_ = s_.size();
    return End::eof;
  }
  ++shared_.nesting;
  End end = read_list_body(closer);
  --shared_.nesting;
  return end;
}

// The commands of this list read since `from` (at this list's own level): piped into the next
// stage, or run in the background.
void Reader::mark_list(std::size_t from, bool background) {
  for (std::size_t k = from; k < out_.commands.size(); ++k) {
    SimpleCommand& c = out_.commands[k];
    // Commands from a substitution have another origin or parent and are left alone: in echo
    // $(date) | cat, echo is marked as piped and date is not.
    if (c.origin != ctx_.origin || c.parent != ctx_.parent) continue;
    (background ? c.background : c.piped) = true;
  }
}

Reader::End Reader::read_list_body(Closer closer) {
  int pipeline = new_pipeline();
  int stage = 0;
  // Two starting points are kept since a pipe concerns only the last stage and & the whole
  // pipeline. In a | b & the pipe marks a from stage_first, then & marks both a and b from
  // pipeline_first.
  std::size_t pipeline_first = out_.commands.size(), stage_first = pipeline_first;
  auto next_pipeline = [&] {
    pipeline = new_pipeline(), stage = 0;
    pipeline_first = stage_first = out_.commands.size();
  };
  for (;;) {
    if (full()) {
      fail("trop de commandes");
      // Jumping to the end makes the test below return, so a full list cannot keep the loop
      // turning.
      i_ = s_.size();
    }
    skip_blanks();
    if (at_end()) {
      if (closer != Closer::none) fail("groupe non fermé");
      return End::eof;
    }
    const char c = s_[i_];
    if (c == '#') {
      skip_comment();
    } else if (c == '\n') {
      ++i_;
      // Bodies begin on the line after the one that opened them, so the line break must be taken
      // first.
      read_heredocs();
      next_pipeline();
    } else if (c == ';') {
      if (peek(1) == ';' || peek(1) == '&') {  // ;; ;& ;;& end a case item
        // The three characters of ;;& are taken together; ;; and ;& are two. Taking fewer would
        // leave a stray & or ; to be read as a separator.
        i_ += peek(1) == ';' && peek(2) == '&' ? 3 : 2;
        if (closer == Closer::case_item) return End::case_break;
        fail("fin de cas hors d'un case");
      } else {
        ++i_;
      }
      next_pipeline();
    } else if (c == '&' && peek(1) != '>') {
      if (peek(1) == '&') {
        i_ += 2;
      } else {
        ++i_;
        mark_list(pipeline_first, true);
      }
      next_pipeline();
    } else if (c == '|') {
      if (peek(1) == '|') {
        i_ += 2;
        next_pipeline();
      } else {
        // |& is the same pipe with standard error added, so it opens a stage in the same way.
        i_ += peek(1) == '&' ? 2 : 1;
        mark_list(stage_first, false);
        ++stage;
        stage_first = out_.commands.size();
      }
    } else if (c == ')') {
      ++i_;
      if (closer == Closer::paren) return End::paren;
      fail("parenthèse inattendue");
    } else {
      End end = End::eof;
      if (read_command(closer, pipeline, stage, end)) return end;
    }
  }
}

void Reader::read_group(Closer closer, int pipeline, int stage) {
  Context saved = ctx_;
  // Only the outermost group records its place. In (a | (b)) | c both a and b carry stage 0 of the
  // outer pipeline, although b stands in a group of its own.
  if (!ctx_.in_group) {
    ctx_.in_group = true;
    ctx_.group_pipeline = pipeline;
    ctx_.group_stage = stage;
  }
  const std::size_t first = out_.commands.size();
  End end = read_list(closer);
  // Restored before the trailing redirections are handled, because the filter below needs the
  // surrounding origin and parent.
  ctx_ = saved;
  if (end != (closer == Closer::paren ? End::paren : End::brace)) {
    fail("groupe non fermé");
    return;
  }
  // The redirections after the group apply to each of its commands.
  const std::size_t docs_before = pending_.size();
  std::vector<ShellRedirection> after;
  for (;;) {
    skip_blanks();
    if (at_end() || !redirection_here()) break;
    // No single command owns these redirections yet, so they are read with npos, and their
    // ordinals count from 0 within this list.
    after.push_back(read_redirection(npos, after.size()));
  }
  for (std::size_t k = first; k < out_.commands.size(); ++k) {
    SimpleCommand& c = out_.commands[k];
    if (c.origin != ctx_.origin || c.parent != ctx_.parent) continue;
    // A command may have redirections of its own, so ordinals move up by that many: a
    // here-document numbered 0 after the group becomes number 1 in a command that already has one.
    const std::size_t base = c.redirections.size();
    for (const auto& r : after) c.redirections.push_back(r);
    for (std::size_t d = docs_before; d < pending_.size(); ++d)
      for (auto& t : pending_[d].targets)
        if (t.first == npos) t.first = k, t.second += base;
  }
  // Targets that found no command (an empty group) feed nothing.
  for (std::size_t d = docs_before; d < pending_.size(); ++d)
    std::erase_if(pending_[d].targets, [](const auto& t) { return t.first == npos; });
}

bool Reader::process_substitution_at(std::size_t j) const {
  return j + 1 < s_.size() && (s_[j] == '<' || s_[j] == '>') && s_[j + 1] == '(';
}

bool Reader::redirection_here() const {
  // Looks ahead without moving i_. 2>f, {fd}>f and &>f are redirections; <(x) is a word, and so is
  // a number with no < or > right after it.
  std::size_t j = i_;
  while (j < s_.size() && is_digit(s_[j])) ++j;
  if (j == i_ && j < s_.size() && s_[j] == '{') {  // {name}> : a descriptor chosen by the shell
    std::size_t k = j + 1;
    while (k < s_.size() && is_name_char(s_[k])) ++k;
    if (k < s_.size() && s_[k] == '}' && k > j + 1) j = k + 1;
  }
  if (j < s_.size() && (s_[j] == '<' || s_[j] == '>')) return !process_substitution_at(j);
  return j == i_ && j + 1 < s_.size() && s_[j] == '&' && s_[j + 1] == '>';
}

ShellRedirection Reader::read_redirection(std::size_t command, std::size_t ordinal) {
  while (!at_end() && s_[i_] != '<' && s_[i_] != '>' && s_[i_] != '&') ++i_;  // the descriptor
  // The first match wins, so longer operators must come before their own beginnings: <<- before
  // <<, and &>> before &>. With < first, <<E would be read as a plain input redirection.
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
  if (!at_end() && !is_operator_char(s_[i_]) && s_[i_] != '\n') r.target = read_word(command, npos).word;
  // An empty quoted target, as in > "", has no text but does span characters, so it is not taken
  // for a missing one.
  if (r.target.text.empty() && r.target.end == r.target.begin) fail("redirection sans cible");
  if (r.op == "<<" || r.op == "<<-") {
    // Quoting is looked for in the source, as the delimiter's text is compared without its quotes.
    // Any quote or backslash, as in <<'E' or <<\E, stops expansion of the whole body.
    const std::string_view raw = s_.substr(start, i_ - start);
    const bool quoted = raw.find_first_of("'\"\\") != std::string_view::npos;
    // The body comes later, so only the place it belongs to is noted: the command's index and the
    // redirection's ordinal within it.
    pending_.push_back({{{command, ordinal}}, r.target.text, quoted, r.op == "<<-"});
  } else if (r.op == "<<<") {
    r.body = r.target.text;
    r.body_literal = r.target.literal() && !r.target.substituted;
  }
  return r;
}

void Reader::read_heredocs() {
  std::vector<Heredoc> docs;
  // Emptied at once, so a body is not read twice. Several documents opened on one line are then
  // taken one after another, in the order they were opened.
  docs.swap(pending_);
  for (const auto& doc : docs) {
    const std::size_t begin = i_;
    std::size_t end = s_.size();
    bool closed = false;
    std::string body;
    while (!at_end()) {
      std::size_t line_end = s_.find('\n', i_);
      if (line_end == std::string_view::npos) line_end = s_.size();
      std::string_view line = s_.substr(i_, line_end - i_);
      // With <<- the tabs come off before the comparison, so an indented delimiter still closes
      // the body.
      if (doc.strip_tabs)
        while (!line.empty() && line.front() == '\t') line.remove_prefix(1);
      if (line == doc.delimiter) {
        // The body ends where the delimiter's line starts, before any tabs stripped from it;
        // without a delimiter it runs to the end of the text.
        end = i_;
        closed = true;
        i_ = std::min(s_.size(), line_end + 1);
        break;
      }
      body.append(line).append("\n");
      i_ = std::min(s_.size(), line_end + 1);
    }
    if (!closed) fail("here-document non terminé");
    const std::string_view raw = s_.substr(begin, end - begin);
    // An unquoted body is expanded: its substitutions run, and what it holds is only known when
    // nothing in it expands.
    const bool literal = doc.quoted || raw.find_first_of("$`\\") == std::string_view::npos;
    std::size_t owner = npos;
    for (const auto& [command, ordinal] : doc.targets) {
      // npos is larger than any index, so a target that never found its command is skipped here as
      // well.
      if (command >= out_.commands.size() || ordinal >= out_.commands[command].redirections.size()) continue;
      ShellRedirection& r = out_.commands[command].redirections[ordinal];
      r.body = body;
      r.body_literal = literal;
      // The first command fed becomes the parent of the commands that the body's substitutions
      // run.
      if (owner == npos) owner = command;
    }
    if (!doc.quoted) {
      // Reads the raw slice, not the body with its tabs stripped. It shares the output and the
      // counters, so its commands join the same list, one level deeper.
      Reader reader(raw, shared_, depth_ + 1, Context{Origin::substitution, owner, npos, false, 0, 0});
      reader.read_expansions();
    }
  }
}

// function NAME, at i_: the name, recorded.
void Reader::read_function_name() {
  skip_blanks();
  const std::size_t start = i_;
  while (!at_end() && !is_blank(s_[i_]) && s_[i_] != '\n' && !is_operator_char(s_[i_]) && s_[i_] != '{') ++i_;
  if (i_ == start) {
    fail("fonction sans nom");
    return;
  }
  // The range starts out empty at the next command's index; read_command sets its end once the
  // body has been read.
  out_.functions.push_back({std::string(s_.substr(start, i_ - start)), out_.commands.size(), out_.commands.size()});
  skip_blanks();
  // function f() { and function f { mean the same, so the empty parentheses are stepped over.
  if (peek(0) == '(') {
    std::size_t k = i_ + 1;
    while (k < s_.size() && is_blank(s_[k])) ++k;
    if (k < s_.size() && s_[k] == ')') i_ = k + 1;
  }
}

// One simple command, or the reserved words and compound commands in its place. True when the
// list ends here (a closing } or esac).
bool Reader::read_command(Closer closer, int pipeline, int stage, End& end) {
  // The command is appended before its words are read, so what its substitutions and groups add
  // comes after it. drop_empty relies on that order of parent before child.
  const std::size_t index = out_.commands.size();
  {
    SimpleCommand c;
    c.pipeline = pipeline, c.stage = stage;
    c.group_pipeline = ctx_.in_group ? ctx_.group_pipeline : pipeline;
    c.group_stage = ctx_.in_group ? ctx_.group_stage : stage;
    c.origin = ctx_.origin, c.parent = ctx_.parent, c.parent_word = ctx_.parent_word;
    out_.commands.push_back(std::move(c));
  }
  // Words and redirections are gathered locally and stored at the end, because nested reads append
  // commands and a reference kept across them could dangle.
  std::vector<ShellWord> words;
  std::vector<ShellRedirection> redirections;
  const std::size_t docs_before = pending_.size();
  std::size_t text_begin = npos, text_end = 0;
  bool at_start = true;
  bool after_compound = false;  // a group or function body ended: only a separator or redirection may follow
  bool ends_list = false;
  // A function being defined: its body is the next compound command.
  std::size_t defining = npos;
  auto body_done = [&] {
    if (defining != npos && defining < out_.functions.size()) out_.functions[defining].last = out_.commands.size();
    defining = npos;
  };
  // The command's text runs from its first word or redirection to its last. Reserved words and
  // groups do not mark it.
  auto mark = [&](std::size_t from) {
    if (text_begin == npos) text_begin = from;
    text_end = i_;
  };
  while (!full()) {
    skip_blanks();
    if (at_end()) break;
    const char c = s_[i_];
    // Separators are left in place for the list reader, which decides what they end. &> is let
    // through, being a redirection.
    if (c == '\n' || c == ';' || c == '|' || c == ')' || (c == '&' && peek(1) != '>')) break;
    if (c == '#') {  // at a word's start: a comment
      skip_comment();
      break;
    }
    if (c == '(') {
      if (at_start && words.empty() && redirections.empty()) {
        // Arithmetic is tried first. When read_arithmetic returns false it has read nothing, so
        // the same parenthesis can still open a subshell.
        if (peek(1) == '(' && read_arithmetic(index, npos)) {
          at_start = false;
          after_compound = true;
          continue;
        }
        ++i_;
        read_group(Closer::paren, pipeline, stage);
        body_done();
        at_start = false;
        after_compound = true;
        continue;
      }
      // name() starts a function: its body follows.
      std::size_t k = i_ + 1;
      while (k < s_.size() && is_blank(s_[k])) ++k;
      if (words.size() == 1 && redirections.empty() && k < s_.size() && s_[k] == ')') {
        // For f() { x; } the empty command is 0, so the range opens at 1; x is read as command 1,
        // and body_done then sets the end to 2.
        out_.functions.push_back({words[0].text, out_.commands.size(), out_.commands.size()});
        defining = out_.functions.size() - 1;
        i_ = k + 1;
        // The name is not a program being run, so it is taken back, and the next { or ( counts as
        // standing at a command's start.
        words.clear();
        text_begin = npos;
        at_start = true;
        continue;
      }
      fail("parenthèse inattendue");
      ++i_;
      continue;
    }
    const std::size_t start = i_;
    // Tested before a word is read, or the 2 of 2>f would become an argument.
    if (redirection_here()) {
      redirections.push_back(read_redirection(index, redirections.size()));
      mark(start);
      continue;
    }
    RawWord raw = read_word(index, words.size());
    ShellWord& w = raw.word;
    if (i_ == start) {  // nothing the word reader takes: step over it rather than loop
      fail("caractère inattendu");
      ++i_;
      continue;
    }
    // A reserved word is one only unquoted and at the command's start.
    const bool reserved = s_.substr(start, i_ - start) == w.text && is_reserved_word(w.text);
    if (after_compound) {
      // In { (a) } the closing brace needs no separator after the parenthesis, so such a word puts
      // the reader back at a command's start.
      if (reserved && follows_group(w.text)) {
        after_compound = false;
        at_start = true;
      } else {
        fail("mot après une commande composée");
      }
    }
    if (at_start && reserved) {
      if (w.text == "{") {
        read_group(Closer::brace, pipeline, stage);
        body_done();
        after_compound = true;
        at_start = false;
        continue;
      }
      if (w.text == "}") {
        if (closer == Closer::brace) {
          // The brace has been taken already; the caller learns of it through end and the true
          // result. Inside any other kind of list a brace here is a failure.
          end = End::brace;
          ends_list = true;
        } else {
          fail("accolade inattendue");
        }
        break;
      }
      if (w.text == "esac") {
        if (closer == Closer::case_item) {
          end = End::esac;
          ends_list = true;
        } else {
          fail("esac inattendu");
        }
        break;
      }
      if (w.text == "for" || w.text == "select") {
        // The header's words are not kept, so this command stays empty, but its substitutions hang
        // from it until drop_empty hands them up. The loop's body is read as commands that follow.
        skip_loop_header(index);
        break;
      }
      if (w.text == "case") {
        read_case(index);
        continue;
      }
      if (w.text == "function") {
        read_function_name();
        defining = out_.functions.empty() ? npos : out_.functions.size() - 1;
        continue;
      }
      if (w.text == "time") {  // time [-p] PIPELINE
        skip_blanks();
        // -p is taken only as a whole word. What follows is still at a command's start, so time -p
        // (make) opens a group.
        if (s_.substr(i_, 2) == "-p" && (i_ + 2 == s_.size() || is_blank(s_[i_ + 2]) || s_[i_ + 2] == '\n')) i_ += 2;
        continue;
      }
      if (w.text == "coproc") {  // coproc [NAME] COMPOUND, or coproc SIMPLE-COMMAND
        skip_blanks();
        std::size_t k = i_;
        while (k < s_.size() && is_name_char(s_[k])) ++k;
        std::size_t after = k;
        while (after < s_.size() && is_blank(s_[after])) ++after;
        // A name is passed over only when a group follows: in coproc N { x; } N is skipped, while
        // in coproc ls -l the word ls stays as the program.
        if (k > i_ && after < s_.size() && (s_[after] == '{' || s_[after] == '(')) i_ = k;
        continue;
      }
      if (w.text == "[[") {
        read_condition(index, words, std::move(w));
        mark(start);
        at_start = false;
        continue;
      }
      // at_start is left true, so after then or ! another reserved word or a parenthesis keeps its
      // special meaning.
      continue;  // if then else elif fi do done while until !
    }
    at_start = false;
    if (w.assignment && peek(0) == '(') read_array(index, w);  // a=(one two)
    std::vector<ShellWord> expanded;
    // One word may become several: x{a,b} adds xa and xb as separate arguments. Assignments to an
    // array are completed before this.
    if (!expand_braces(std::move(raw), expanded)) fail("expansion d'accolades trop grande");
    for (auto& e : expanded) words.push_back(std::move(e));
    mark(start);
  }
  // Taken only now that nothing more will be appended for this command.
  SimpleCommand& cmd = out_.commands[index];
  cmd.words = std::move(words);
  cmd.redirections = std::move(redirections);
  for (std::size_t d = docs_before; d < pending_.size(); ++d)
    for (auto& t : pending_[d].targets)
      if (t.first == npos) t.first = index;
  if (text_begin != npos) {
    std::string_view slice = s_.substr(text_begin, text_end - text_begin);
    std::string_view trimmed = trim_blanks(slice);
    cmd.text = std::string(trimmed);
    // The pointer difference is what was trimmed in front, so text_offset stays aligned with the
    // text. Later steps subtract it from word positions, which count from the same start.
    cmd.text_offset = text_begin + static_cast<std::size_t>(trimmed.data() - slice.data());
  }
  return ends_list;
}

void Reader::skip_loop_header(std::size_t index) {
  skip_blanks();
  if (peek(0) == '(' && peek(1) == '(') {
    if (!read_arithmetic(index, npos)) fail("for (( )) mal formé");
    return;
  }
  // In for x in a b; do the words up to b are read only for their substitutions, and the semicolon
  // is left for the list reader.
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
      fail("caractère inattendu");
      ++i_;
    }
    // In for x do there is no separator before do, so it ends the header here.
    if (w.plain && w.text == "do") return;
  }
}

void Reader::read_case(std::size_t index) {
  skip_blanks();
  (void)read_header_word(index);
  auto skip_space = [&] {
    for (;;) {
      skip_blanks();
      if (peek(0) == '\n') {
        // A here-document may have been opened on the line just ended, so its body must be taken
        // before the next pattern is looked for.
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
  auto word_here = [&](std::string_view word) {
    // The word must end here: in matches before a blank, but input does not.
    return s_.substr(i_, word.size()) == word &&
           (i_ + word.size() == s_.size() || is_blank(s_[i_ + word.size()]) || s_[i_ + word.size()] == '\n' ||
            s_[i_ + word.size()] == ';' || s_[i_ + word.size()] == ')');
  };
  if (!word_here("in")) {
    fail("case sans in");
    return;
  }
  i_ += 2;
  while (!full()) {
    skip_space();
    if (at_end()) {
      fail("case non fermé");
      return;
    }
    // Meets esac after a closed item or in a case with no items. An esac that ends an item without
    // ;; is taken inside the list and comes back as End::esac.
    if (word_here("esac")) {
      i_ += 4;
      return;
    }
    // The parenthesis before a pattern is optional, and its partner ends the pattern either way.
    if (s_[i_] == '(') ++i_;
    for (;;) {  // the pattern, alternatives split by |
      skip_blanks();
      if (at_end()) {
        fail("case non fermé");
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
      const std::size_t start = i_;
      (void)read_header_word(index);
      if (i_ == start) {
        fail("motif de case mal formé");
        return;
      }
    }
    // The item's commands join the same output. case_break leads to the next pattern, while esac
    // and the end of the text finish the case.
    const End end = read_list(Closer::case_item);
    if (end == End::esac || end == End::eof) return;
  }
}

// [[ ... ]]: its && || < > ( ) are words of the test, not operators; nothing in it redirects.
void Reader::read_condition(std::size_t index, std::vector<ShellWord>& words, ShellWord opener) {
  // [[ is kept as the first word, so it can serve as the command's program.
  words.push_back(std::move(opener));
  while (!full()) {
    skip_blanks();
    if (at_end()) {
      fail("[[ non fermé");
      return;
    }
    if (s_[i_] == '\n') {
      ++i_;
      continue;
    }
    ShellWord w;
    w.begin = i_;
    // A run of operator characters makes one word, so && stays whole. <(x) goes to the word
    // reader, since the command inside it does run.
    if (is_operator_char(s_[i_]) && !process_substitution_at(i_)) {
      while (!at_end() && is_operator_char(s_[i_])) w.text += s_[i_++];
      w.end = i_;
    } else {
      w = read_word(index, words.size()).word;
      if (w.end == w.begin) {
        fail("caractère inattendu");
        ++i_;
        continue;
      }
    }
    // Only an unquoted ]] closes the test; a quoted one is an operand.
    const bool closes = w.plain && w.text == "]]";
    words.push_back(std::move(w));
    if (closes) return;
  }
}

void read_syntax(std::string_view text, ShellCommand& out, int depth, Context context) {
  // Each call starts its own counters: pipelines are numbered from 1 and nesting begins at 0. Only
  // the depth passed in carries over.
  Shared shared{out};
  Reader reader(text, shared, depth, context);
  reader.read_script();
}

}  // namespace varnolt::mission::shell
