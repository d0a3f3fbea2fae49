#include "mission/input_prompt.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "mission/text.hpp"

namespace varnolt {
namespace {

using mission::next_code_point;

// How far up from the screen's last non-blank line a dialog or an input is looked for.
constexpr std::size_t kWindowLines = 16;
// How many lines an input may take between its two rules (a prompt of several lines).
constexpr std::size_t kInputLines = 6;

// The marks a program puts before its selected choice; the first three also before its input.
constexpr std::array<char32_t, 6> kSelectionMarks = {U'❯', U'›', U'>', U'▶', U'➤', U'●'};
constexpr std::size_t kInputMarks = 3;
// "●" starts a claude message too ("● Done.", its next line under the text): it marks a choice
// only before a number.
constexpr char32_t kBulletMark = U'●';

// Lines that wait on Enter, in lower case.
constexpr std::array<std::string_view, 6> kEnterPhrases = {"press enter",     "press return",     "enter to continue",
                                                           "enter to select", "enter to confirm", "use enter to"};
// Words of a sign-in step, read as whole words ("authenticated", a done step, is none of them).
// "API key" is none: claude's welcome box lists the key it was given.
constexpr std::array<std::string_view, 8> kSignInWords = {"sign in", "sign-in", "signin",       "log in",
                                                          "log-in",  "login",   "authenticate", "authentication"};

constexpr bool is_box_char(char32_t c) { return c >= 0x2500 && c <= 0x259F; }
constexpr bool is_side_bar(char32_t c) { return c == U'│' || c == U'┃' || c == U'║'; }
// The characters a rule or a box's top and bottom are drawn along.
constexpr std::array<char32_t, 9> kHorizontals = {U'─', U'━', U'═', U'▄', U'▀', U'▔', U'▁', U'╌', U'┄'};
bool is_horizontal(char32_t c) { return std::ranges::find(kHorizontals, c) != kHorizontals.end(); }

// One screen line and its text past blanks and a box's side bars, with the column that text
// begins at (one per code point).
struct Line {
  std::string_view raw;
  std::string_view text;  // from its first character past blanks and bars to its end, trimmed
  std::size_t column = 0;
};

Line read_line(std::string_view raw) {
  std::size_t pos = 0, column = 0;
  while (pos < raw.size()) {
    std::size_t next = pos;
    const char32_t c = next_code_point(raw, next);
    if (!mission::is_white_space(c) && !is_side_bar(c)) break;
    pos = next;
    ++column;
  }
  std::string_view text = mission::trim_white_space(raw.substr(pos));
  // The box's right side and the blanks before it belong to no text.
  while (!text.empty()) {
    const std::size_t start = mission::last_code_point_start(text);
    std::size_t p = start;
    if (!is_side_bar(next_code_point(text, p))) break;
    text = mission::trim_white_space(text.substr(0, start));
  }
  return {raw, text, column};
}

// A rule across the screen or a box's top or bottom edge: box-drawing characters only (blanks
// aside), three or more of them horizontal.
bool is_rule(std::string_view raw) {
  std::size_t pos = 0, horizontal = 0;
  bool any = false;
  while (pos < raw.size()) {
    const char32_t c = next_code_point(raw, pos);
    if (c == U' ') continue;
    if (!is_box_char(c)) return false;
    any = true;
    if (is_horizontal(c)) ++horizontal;
  }
  return any && horizontal >= 3;
}

// A line whose text is a selection mark, white space and a label, and the label's column.
struct Marked {
  char32_t mark;
  std::string_view label;
  std::size_t label_column;
};

std::optional<Marked> marked(const Line& line) {
  if (line.text.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t mark = next_code_point(line.text, pos);
  if (std::ranges::find(kSelectionMarks, mark) == kSelectionMarks.end()) return std::nullopt;
  std::size_t column = line.column + 1, blanks = 0;
  while (pos < line.text.size()) {
    std::size_t next = pos;
    if (!mission::is_white_space(next_code_point(line.text, next))) break;
    pos = next;
    ++column;
    ++blanks;
  }
  if (blanks == 0 && pos < line.text.size()) return std::nullopt;  // "->", ">>": no mark
  return Marked{mark, line.text.substr(pos), column};
}

bool is_input_mark(char32_t c) {
  const auto* end = kSelectionMarks.begin() + kInputMarks;
  return std::find(kSelectionMarks.begin(), end, c) != end;
}

bool numbered(std::string_view label) {
  std::size_t digits = 0;
  while (digits < label.size() && label[digits] >= '0' && label[digits] <= '9') ++digits;
  if (digits == 0 || digits >= label.size() || (label[digits] != '.' && label[digits] != ')')) return false;
  return digits + 1 == label.size() || label[digits + 1] == ' ';
}

// The last kWindowLines lines up to the last one that is not blank.
using Window = std::vector<Line>;

Window window_of(const std::vector<std::string>& lines) {
  std::size_t end = lines.size();
  while (end > 0 && mission::trim_white_space(lines[end - 1]).empty()) --end;
  const std::size_t start = end > kWindowLines ? end - kWindowLines : 0;
  Window w;
  for (std::size_t i = start; i < end; ++i) w.push_back(read_line(lines[i]));
  return w;
}

// The program's input line: an input mark near the left edge, right under a rule.
bool is_input_line(const Window& w, std::size_t i) {
  auto m = marked(w[i]);
  return m && is_input_mark(m->mark) && w[i].column <= 3 && i > 0 && is_rule(w[i - 1].raw);
}

bool is_whole_word_at(std::string_view text, std::size_t at, std::size_t size) {
  auto word_char = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  return (at == 0 || !word_char(text[at - 1])) && (at + size == text.size() || !word_char(text[at + size]));
}

bool asks_enter_or_sign_in(std::string_view text) {
  return mission::with_lower_case(text, [](std::string_view lower) {
    if (std::ranges::any_of(kEnterPhrases, [&](std::string_view p) { return mission::contains(lower, p); }))
      return true;
    return std::ranges::any_of(kSignInWords, [&](std::string_view word) {
      for (std::size_t at = lower.find(word); at != std::string_view::npos; at = lower.find(word, at + 1))
        if (is_whole_word_at(lower, at, word.size())) return true;
      return false;
    });
  });
}

// A marked choice with another choice beside it: the line above or below begins at its label.
bool has_sibling(const Window& w, std::size_t i, std::size_t label_column) {
  auto beside = [&](std::size_t k) {
    const Line& l = w[k];
    return !l.text.empty() && !is_rule(l.raw) && l.column == label_column;
  };
  return (i > 0 && beside(i - 1)) || (i + 1 < w.size() && beside(i + 1));
}

// The input of opencode: a heavy bar down the left of the box, closed by "╹▀▀▀".
bool shows_bar_box_input(const Window& w) {
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string_view t = mission::trim_white_space(w[i].raw);
    if (!t.starts_with("╹▀")) continue;
    const std::string_view above = mission::trim_white_space(w[i - 1].raw);
    const std::size_t column_here = w[i].raw.size() - mission::trim_leading_white_space(w[i].raw).size();
    const std::size_t column_above = w[i - 1].raw.size() - mission::trim_leading_white_space(w[i - 1].raw).size();
    if (above.starts_with("┃") && column_here == column_above) return true;
  }
  return false;
}

// The text with every run of white space made one space, trimmed.
std::string squeezed(std::string_view text) {
  std::string out;
  bool blank = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(text, pos);
    if (mission::is_white_space(c)) {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

bool input_holds(const std::vector<std::string>& lines, std::string_view text) {
  std::string_view first = mission::trim_leading_white_space(text);
  first = first.substr(0, first.find_first_of("\r\n"));
  const std::string wanted = squeezed(first);
  if (wanted.empty()) return false;
  const Window w = window_of(lines);
  for (std::size_t i = w.size(); i-- > 0;) {
    if (!is_input_line(w, i)) continue;
    const std::string shown = squeezed(marked(w[i])->label);
    // Its first row: the whole first line, or as much of it as the row holds.
    return !shown.empty() && (wanted.starts_with(shown) || shown.starts_with(wanted));
  }
  return false;
}

bool shows_start_up_dialog(const std::vector<std::string>& lines) {
  const Window w = window_of(lines);
  for (std::size_t i = 0; i < w.size(); ++i) {
    const Line& line = w[i];
    if (line.text.empty()) continue;
    if (is_input_line(w, i)) continue;  // what the user types there is no dialog's
    if (asks_enter_or_sign_in(line.text)) return true;
    auto m = marked(line);
    if (!m || m->label.empty()) continue;
    if (numbered(m->label)) return true;
    if (m->mark != kBulletMark && has_sibling(w, i, m->label_column)) return true;
  }
  return false;
}

bool shows_agent_input(const std::vector<std::string>& lines) {
  const Window w = window_of(lines);
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (!is_input_line(w, i)) continue;
    for (std::size_t below = i + 1; below < w.size() && below <= i + kInputLines; ++below)
      if (is_rule(w[below].raw)) return true;
  }
  return shows_bar_box_input(w);
}

}  // namespace varnolt
