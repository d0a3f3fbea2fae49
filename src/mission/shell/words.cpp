// One word as bash reads it: quotes removed, escapes resolved ($'\x72m' is rm), every command
// and process substitution and arithmetic body read as commands of their own, and what bash
// would still change in the word (an expansion, a pattern, a tilde) noted on it.
#include <cstdint>

#include "mission/shell/reader.hpp"
#include "sys/utf8.hpp"

namespace varnolt::mission::shell {
namespace {

// An escape may name any number: past the last code point it stands for the replacement character.
void append_escaped_code_point(std::string& out, std::uint32_t cp) {
  varnolt::append_utf8(out, cp > 0x10FFFF ? char32_t{0xFFFD} : static_cast<char32_t>(cp));
}

// The -1 for anything but a hex digit ends the digit loop in read_ansi_c, so it must stay outside
// 0 to 15. Both 'b' and 'B' give 11.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text that stands for itself in the word (quoted, or written by an expansion).
void append_quoted(RawWord& w, std::string_view text) {
  // Within a RawWord, bare runs parallel to text, one flag per byte: false here, true in
  // append_bare. Whatever adds to one must add as many entries to the other, or later flags line
  // up with the wrong bytes.
  w.word.text.append(text);
  w.bare.insert(w.bare.end(), text.size(), false);
  // A $ or backtick kept as plain text, as in '$x', does nothing now but would be live code if the
  // word's text were fed to another shell.
  if (text.find_first_of("$`") != std::string_view::npos) w.word.quoted_code = true;
}

void append_bare(RawWord& w, char c) {
  w.word.text += c;
  w.bare.push_back(true);
}

// What follows a $ that bash expands: a name, a digit, a special parameter, { or (.
bool expands_after_dollar(char c) {
  return is_name_start(c) || is_digit(c) || c == '{' || c == '(' || c == '@' || c == '*' || c == '#' || c == '?' ||
         c == '-' || c == '$' || c == '!' || c == '[';
}

}  // namespace

// Takes one piece per turn, and the order of the tests matters: <( and @( must be seen before
// is_operator_char, which would end the word on them. The word a'b c'd gives the text "ab cd" with
// only the first and last bytes bare. On an operator at the start nothing is consumed, begin
// equals end, and the caller has to move i_ itself.
RawWord Reader::read_word(std::size_t command, std::size_t word_index) {
  RawWord w;
  w.word.begin = i_;
  bool name_part = true;  // no quote or expansion yet: an assignment's name may stand here
  while (!at_end()) {
    const char c = s_[i_];
    if (is_blank(c) || c == '\n') break;
    if (c == '\\') {
      // A joined line adds nothing and leaves plain and name_part alone, so a name split over two
      // lines can still be an assignment's.
      if (peek(1) == '\n') {
        i_ += 2;
        continue;
      }
      w.word.plain = false, name_part = false;
      if (i_ + 1 >= s_.size()) {
        append_quoted(w, "\\");
        ++i_;
        continue;
      }
      append_quoted(w, s_.substr(i_ + 1, 1));
      i_ += 2;
      continue;
    }
    if (c == '~' && w.word.text.empty()) w.word.tilde = true;
    if (c == '\'' || c == '"' || c == '$' || c == '`') {
      name_part = false;
      read_quoted_or_expansion(w, command, word_index);
      continue;
    }
    // read_substitution only moves i_ and reads the commands, so the source text is copied from
    // start afterwards. The word counts as expanded too, because bash puts a path of its own in
    // its place.
    if ((c == '<' || c == '>') && peek(1) == '(') {
      name_part = false;
      const std::size_t start = i_;
      read_substitution(2, command, word_index);
      append_quoted(w, s_.substr(start, i_ - start));
      w.word.plain = false, w.word.substituted = true, w.word.expanded = true;
      continue;
    }
    if (c == '(' && !w.word.text.empty() &&
        std::string_view("@!+*?").find(w.word.text.back()) != std::string_view::npos) {
      const std::size_t start = i_;  // an extended pattern: @(a|b)
      // The first character seen is the ( itself, which takes depth from 0 to 1. In @(a|(b)) depth
      // goes 1, 2, 1, 0 and the last ) ends the pattern. After any other character a ( is an
      // operator and ends the word.
      int depth = 0;
      while (!at_end()) {
        if (s_[i_] == '(') ++depth;
        if (s_[i_] == ')' && --depth == 0) {
          ++i_;
          break;
        }
        ++i_;
      }
      if (depth != 0) fail("motif non fermé");
      append_quoted(w, s_.substr(start, i_ - start));
      w.word.plain = false, w.word.pattern = true;
      continue;
    }
    if (is_operator_char(c)) break;
    // Tested before the = is appended, so the text is exactly what stands in front of it. In
    // 'FOO'=1 the quote has cleared name_part, and the word stays an ordinary one.
    if (c == '=' && name_part && !w.word.assignment && is_assignment_name(w.word.text)) w.word.assignment = true;
    if (c == '*' || c == '?' || c == '[') w.word.plain = false, w.word.pattern = true;
    append_bare(w, c);
    ++i_;
  }
  w.word.end = i_;
  return w;
}

// Starts with i_ on the opening parenthesis and appends the array to the word as written, quotes
// included. Quoted parts go through read_quoted_or_expansion so that a ) inside them does not
// close the array and their substitutions are read; scratch catches the text, which is dropped,
// and the flags, which are merged into w at the end.
void Reader::read_array(std::size_t command, ShellWord& w) {
  const std::size_t start = i_;
  int depth = 0;
  RawWord scratch;
  while (!at_end()) {
    char c = s_[i_];
    if (c == '\\') {
      i_ += 2;
      continue;
    }
    if (c == '\'' || c == '"' || c == '$' || c == '`') {
      read_quoted_or_expansion(scratch, command, npos);
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && --depth == 0) {
      ++i_;
      break;
    }
    ++i_;
  }
  if (depth != 0) fail("tableau non fermé");
  // An escape at the very end moves i_ past the source, hence the smaller of the two.
  w.text.append(s_.substr(start, std::min(i_, s_.size()) - start));
  w.end = i_;
  w.plain = false;
  w.expanded = w.expanded || scratch.word.expanded;
  w.substituted = w.substituted || scratch.word.substituted;
  w.quoted_code = w.quoted_code || scratch.word.quoted_code;
}

// Expects i_ on the opening character and leaves it after the piece. $' and $" must be tested
// before read_dollar_or_backtick, which would take their $ alone. Even an empty '' makes the word
// not plain.
void Reader::read_quoted_or_expansion(RawWord& w, std::size_t command, std::size_t word_index) {
  const char c = s_[i_];
  w.word.plain = false;
  if (c == '\'') {
    // Nothing is an escape inside single quotes, so the next quote is the closing one. Without it
    // the rest is kept as text and i_ goes to the end, which stops the caller's loop.
    const std::size_t close = s_.find('\'', i_ + 1);
    if (close == std::string_view::npos) {
      fail("guillemet non fermé");
      append_quoted(w, s_.substr(i_ + 1));
      i_ = s_.size();
      return;
    }
    append_quoted(w, s_.substr(i_ + 1, close - i_ - 1));
    i_ = close + 1;
    return;
  }
  if (c == '"') {
    ++i_;
    read_double_quoted(w, command, word_index);
    return;
  }
  if (c == '$' && peek(1) == '\'') {
    i_ += 2;
    read_ansi_c(w);
    return;
  }
  if (c == '$' && peek(1) == '"') {
    i_ += 2;
    read_double_quoted(w, command, word_index);
    return;
  }
  read_dollar_or_backtick(w, command, word_index);
}

void Reader::read_double_quoted(RawWord& w, std::size_t command, std::size_t word_index) {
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
        append_quoted(w, s_.substr(i_ + 1, 1));
        i_ += 2;
      } else {
        append_quoted(w, "\\");
        ++i_;
      }
      continue;
    }
    if (c == '$' || c == '`') {
      read_dollar_or_backtick(w, command, word_index);
      continue;
    }
    append_quoted(w, s_.substr(i_, 1));
    ++i_;
  }
  fail("guillemet non fermé");
}

void Reader::read_ansi_c(RawWord& w) {
  // The decoded text is gathered first and handed over whole, so append_quoted tests what the
  // escapes stand for: $'\x24x' becomes $x and sets quoted_code.
  std::string text;
  while (!at_end()) {
    const char c = s_[i_];
    if (c == '\'') {
      ++i_;
      append_quoted(w, text);
      return;
    }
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
        if (!at_end()) text += static_cast<char>(s_[i_++] & 0x1F);
        break;
      case 'x':
      case 'u':
      case 'U': {
        const int most = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        int n = 0;
        // At most 2, 4 or 8 digits are taken, and 8 still fit cp. For \x72 cp is 7, then 7 * 16 +
        // 2 = 114, the letter r.
        while (n < most && !at_end() && hex_value(s_[i_]) >= 0)
          cp = cp * 16 + static_cast<std::uint32_t>(hex_value(s_[i_++])), ++n;
        if (n == 0) {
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
          // Up to three octal digits, the first already in e: \101 gives 1, 8, 65, the letter A.
          // \777 gives 511, which the mask cuts to 255.
          for (int n = 1; n < 3 && !at_end() && s_[i_] >= '0' && s_[i_] <= '7'; ++n)
            v = v * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
          text += static_cast<char>(v & 0xFF);
        } else {
          text += '\\';
          text += e;
        }
    }
  }
  append_quoted(w, text);
  fail("guillemet non fermé");
}

// The expansion stays in the text as written, flagged as not bare, while its commands go to out_.
// A growing command list is how the word learns that it holds a substitution: $x sets only
// expanded, $(ls) sets substituted as well.
void Reader::read_dollar_or_backtick(RawWord& w, std::size_t command, std::size_t word_index) {
  const std::size_t start = i_;
  const std::size_t commands_before = out_.commands.size();
  bool expands = true;
  if (s_[i_] == '`') {
    read_backticks(command, word_index);
  } else if (peek(1) == '(' && peek(2) == '(') {
    // Steps over the $ so that read_arithmetic finds (( at i_. If it declines, i_ still stands on
    // the first (, which then opens a substitution, hence an opener of 1.
    ++i_;
    if (!read_arithmetic(command, word_index)) read_substitution(1, command, word_index);
  } else if (peek(1) == '(') {
    read_substitution(2, command, word_index);
  } else if (peek(1) == '{') {
    read_parameter(w, command, word_index);
  } else if (peek(1) == '[') {  // $[ ... ]: the old arithmetic
    const std::size_t close = s_.find(']', i_ + 2);
    i_ = close == std::string_view::npos ? s_.size() : close + 1;
  } else {
    expands = expands_after_dollar(peek(1));
    // Only the $ is taken here; the name after it is read by the caller as ordinary characters.
    ++i_;
  }
  w.word.text.append(s_.substr(start, i_ - start));
  w.bare.insert(w.bare.end(), i_ - start, false);
  if (expands) w.word.expanded = true;
  w.word.plain = false;
  if (out_.commands.size() > commands_before) w.word.substituted = true;
}

void Reader::read_substitution(std::size_t opener, std::size_t command, std::size_t word_index) {
  i_ += opener;
  // The commands inside become children of `command`, so the context is swapped for the time of
  // the list and put back after it. Both exits pass the lines that restore depth_ and ctx_.
  Context saved = ctx_;
  ctx_ = Context{Origin::substitution, command, word_index, false, 0, 0};
  ++depth_;
  if (depth_ > kMaxDepth) {
    fail("imbrication trop profonde");
    i_ = s_.size();
  } else {
    const End end = read_list(Closer::paren);
    if (end != End::paren) fail("substitution non fermée");
  }
  --depth_;
  ctx_ = saved;
}

void Reader::read_backticks(std::size_t command, std::size_t word_index) {
  ++i_;
  // Unescaping changes the text, so it cannot be read in place as $( ) is. One layer of
  // backslashes goes at each level: \`ls\` inside backticks becomes `ls` in inner, which the new
  // Reader takes as a substitution.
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
    fail("substitution non fermée");
    return;
  }
  ++i_;
  Shared shared{out_};
  Reader reader(inner, shared, depth_ + 1, Context{Origin::substitution, command, word_index, false, 0, 0});
  reader.read_script();
}

void Reader::read_parameter(RawWord& w, std::size_t command, std::size_t word_index) {
  i_ += 2;
  const std::size_t inner = i_;
  int depth = 1;
  RawWord scratch;
  while (!at_end()) {
    const char c = s_[i_];
    if (c == '\\') {
      i_ += 2;
    } else if (c == '\'' || c == '"' || c == '$' || c == '`') {
      read_quoted_or_expansion(scratch, command, word_index);
    } else if (c == '{') {
      ++depth, ++i_;
    } else if (c == '}') {
      ++i_;
      if (--depth == 0) {
        // ${x@P} expands the value as a prompt, running the substitutions it holds.
        const std::string_view body = s_.substr(inner, i_ - 1 - inner);
        if (body.ends_with("@P")) w.word.quoted_code = true;
        return;
      }
    } else {
      ++i_;
    }
  }
  fail("expansion non fermée");
}

// The ) that closes the ( at `open`, quotes and nested parentheses stepped over; npos when none.
std::size_t Reader::matching_paren(std::size_t open) const {
  // Uses its own index and never moves i_, so read_arithmetic can look ahead and still decline.
  int depth = 0;
  for (std::size_t k = open; k < s_.size(); ++k) {
    const char c = s_[k];
    if (c == '\\') {
      ++k;
    } else if (c == '\'') {
      const std::size_t close = s_.find('\'', k + 1);
      if (close == std::string_view::npos) return npos;
      k = close;
    } else if (c == '"') {
      for (++k; k < s_.size() && s_[k] != '"'; ++k)
        if (s_[k] == '\\') ++k;
      if (k >= s_.size()) return npos;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && --depth == 0) {
      return k;
    }
  }
  return npos;
}

bool Reader::read_arithmetic(std::size_t command, std::size_t in_word) {
  // Bash reads (( as arithmetic when the ) matching the second ( is followed at once by another;
  // otherwise it is a group in a group: `$((cmd) )`, `((cmd) )`.
  const std::size_t close = matching_paren(i_ + 1);
  if (close == npos || close + 1 >= s_.size() || s_[close + 1] != ')') return false;
  out_.arithmetic = true;
  // With i_ at 0 in ((1+2)), close is 5, the body is the 3 characters from index 2, and i_ ends at
  // 7, after both closing parentheses. Only expansions are read in it, since its other words are
  // no commands.
  const std::string_view body = s_.substr(i_ + 2, close - i_ - 2);
  Shared shared{out_};
  Reader reader(body, shared, depth_ + 1, Context{Origin::substitution, command, in_word, false, 0, 0});
  reader.read_expansions();
  i_ = close + 2;
  return true;
}

}  // namespace varnolt::mission::shell
