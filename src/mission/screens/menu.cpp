// The menu at the end of a screen: its choice lines, the question above them, the choices' labels
// and kinds, and the menu's lines as the hard-deny list reads them.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "mission/screens/reader.hpp"

namespace varnolt::screens {

// The byte length of the selection mark the text starts with, or 0.
std::size_t mark_at(std::span<const std::string_view> marks, std::string_view text) {
  for (std::string_view mark : marks)
    if (text.starts_with(mark)) return mark.size();
  return 0;
}

std::optional<ChoiceView> parse_choice_view(std::span<const std::string_view> marks, std::string_view line) {
  line = mission::trim_leading_white_space(line);
  ChoiceView out;
  out.marked = mark_at(marks, line) > 0;
  for (;;) {
    if (line.starts_with(' ')) {
      line.remove_prefix(1);
    } else if (const std::size_t n = mark_at(marks, line)) {
      line.remove_prefix(n);
    } else {
      break;
    }
  }
  // The key: one digit or more, then the point. Most lines fail at their first character.
  std::size_t point = 0;
  while (point < line.size() && line[point] >= '0' && line[point] <= '9') ++point;
  if (point == 0 || point == line.size() || line[point] != '.') return std::nullopt;
  std::string_view label = trim_white_space(line.substr(point + 1));
  if (label.empty()) return std::nullopt;
  out.key = line.substr(0, point);
  out.label = label;
  return out;
}

bool is_one_of(std::span<const char32_t> set, char32_t c) { return std::ranges::find(set, c) != set.end(); }

bool is_mark_char(std::span<const std::string_view> marks, char32_t c) {
  for (std::string_view mark : marks) {
    std::size_t pos = 0;
    if (!mark.empty() && next_code_point(mark, pos) == c) return true;
  }
  return false;
}

std::optional<ParsedChoiceLine> parse_choice_line(std::string_view line) {
  auto view = parse_choice_view(newest_claude_words().selection_marks, line);
  if (!view) return std::nullopt;
  return ParsedChoiceLine{std::string(view->key), std::string(view->label), view->marked};
}

ChoiceKind choice_kind_of_label(const ClaudeWords& words, std::string_view label) {
  return with_ascii_lower(trim_white_space(label), [&](std::string_view lower) {
    // "No" as the first word refuses; a refusal that also remembers is no plain refusal.
    const bool first_word_no =
        lower.starts_with("no") && (lower.size() == 2 || std::isalnum(static_cast<unsigned char>(lower[2])) == 0);
    if (first_word_no) return contains_any(lower, words.grant_phrases) ? ChoiceKind::other : ChoiceKind::reject;
    if (lower.starts_with("yes")) {
      std::string_view plain = lower;
      while (!plain.empty() && (plain.back() == '.' || plain.back() == '!')) plain.remove_suffix(1);
      const bool one_time = std::ranges::find(words.one_time_yes, plain) != words.one_time_yes.end();
      return one_time ? ChoiceKind::approve : ChoiceKind::approve_always;
    }
    if (contains_any(lower, words.grant_phrases)) return ChoiceKind::approve_always;
    return ChoiceKind::other;
  });
}

namespace {

constexpr std::size_t kMaxWrappedLabelLines = 4;
constexpr std::size_t kLastLabelReach = 10;

class MenuFinder {
 public:
  MenuFinder(const Reader& r, const Window& window) : r_(r), window_(window) {}

  std::optional<MenuRows> find() {
    MenuRows menu;
    menu.tail_end = find_menu_end(menu);
    if (menu.tail_end == 0) return std::nullopt;
    const std::optional<std::size_t> last = find_last_choice(menu);
    if (!last || !find_choices_and_question(*last, menu)) return std::nullopt;
    return menu;
  }

 private:
  const ScreenRow& row(std::size_t i) const { return window_.rows[i]; }
  std::size_t key_column(std::size_t i) const { return r_.text_column(row(i).raw); }

  // Whether a line below a choice carries the rest of its label, wrapped by the program:
  // indented at least as far as the choice's key, and not an input line.
  bool continues_choice(std::size_t i, std::size_t key_column) const {
    if (row(i).cleaned.empty()) return true;
    if (mark_at(r_.w.selection_marks, row(i).cleaned) > 0) return false;
    return r_.text_column(row(i).raw) >= key_column;
  }

  // Whether a choice's line reaches the screen's right edge (as wide as the widest line around).
  bool reaches_edge(std::size_t i) {
    if (widest_ == 0)
      for (std::size_t k = 0; k < window_.size; ++k) widest_ = std::max(widest_, code_points(row(k).raw));
    return code_points(trim_white_space(row(i).raw)) + 1 >= widest_ && widest_ >= 20;
  }

  // The rows from a choice down to the next one (or the menu's end) carry its label: indented
  // under it, blank, or broken at the screen's edge onto column 0 right under it.
  bool label_rows_continue(std::size_t choice_row, std::size_t end, MenuRows& menu) {
    const std::size_t column = key_column(choice_row);
    for (std::size_t k = choice_row + 1; k < end; ++k) {
      if (continues_choice(k, column)) continue;
      if (k == choice_row + 1 && !row(k).choice && reaches_edge(choice_row)) {
        menu.edge_wrap[k] = true;
        continue;
      }
      return false;
    }
    return true;
  }

  // The end of the menu: one past its last non-blank line that is a choice, or neither a hint nor
  // the mark of lines scrolled out of sight (which is noted); 0 when there is none.
  std::size_t find_menu_end(MenuRows& menu) const {
    std::size_t end = window_.size;
    while (end > 0) {
      const ScreenRow& at = row(end - 1);
      if (!at.cleaned.empty() && (at.choice || !is_hint_line(r_.w, at.cleaned))) {
        if (at.choice || !is_hidden_lines_mark(at.cleaned)) break;
        menu.hidden_lines = true;
      }
      --end;
    }
    return end;
  }

  // The last choice: above the end, every line under it down to the end the rest of its label
  // (more than a few of them: a label not read whole).
  std::optional<std::size_t> find_last_choice(MenuRows& menu) {
    const std::size_t end = menu.tail_end;
    std::size_t last = end - 1;
    while (last > 0 && !row(last).choice && !row(last).cleaned.empty() && end - last <= kLastLabelReach) --last;
    if (!row(last).choice) return std::nullopt;
    for (std::size_t i = last + 1; i < end; ++i)
      if (row(i).cleaned.empty()) return std::nullopt;
    if (!label_rows_continue(last, end, menu)) return std::nullopt;
    if (end - last - 1 > kMaxWrappedLabelLines) menu.labels_sure = false;
    return last;
  }

  static std::optional<unsigned> key_number(std::string_view key) {
    unsigned n = 0;
    auto [p, e] = std::from_chars(key.data(), key.data() + key.size(), n);
    if (e != std::errc() || p != key.data() + key.size()) return std::nullopt;
    return n;
  }

  // Up from the last choice: the choices and their wrapped labels (through blank lines and rules
  // between two choices whose keys follow each other), then the question within kQuestionReach
  // lines of the highest choice. Whether a question and two choices at least were met.
  bool find_choices_and_question(std::size_t last, MenuRows& menu) {
    menu.choices.push_back(last);
    std::size_t below = last;  // the choice under the lines being passed
    std::size_t passed = 0;    // lines passed since the last choice met
    bool passed_blank = false;
    bool found_question = false;
    for (std::size_t i = last; i-- > 0;) {
      const ScreenRow& at = row(i);
      if (at.choice) {
        const auto key = key_number(at.choice->key);
        const auto below_key = key_number(row(below).choice->key);
        // Apart from the choices by a blank: a numbered list above, unless its key comes right
        // before theirs.
        const bool keys_follow = key && below_key && *key + 1 == *below_key;
        if (passed_blank && !keys_follow) break;
        if (!label_rows_continue(i, below, menu)) menu.labels_sure = false;
        menu.choices.push_back(i);
        below = i;
        passed = 0;
        passed_blank = false;
        continue;
      }
      // Beyond the reach, only the dialogs' own phrases ask (a trust dialog's body is long).
      const bool far = passed >= kQuestionReach;
      if (!menu.edge_wrap[i] && (far ? asks_in_dialog_words(at.cleaned) : is_question(r_.w, at.cleaned))) {
        menu.question = i;
        found_question = true;
        break;
      }
      passed_blank = passed_blank || at.cleaned.empty();
      ++passed;
    }
    std::reverse(menu.choices.begin(), menu.choices.end());
    return found_question && menu.choices.size() >= 2;
  }

  bool asks_in_dialog_words(std::string_view cleaned) const {
    std::string_view text = trim_white_space(cleaned);
    if (text.size() < 5) return false;
    return with_ascii_lower(text, [&](std::string_view lower) {
      return contains_any(lower, r_.w.trust_phrases) || contains_any(lower, r_.w.plan_phrases);
    });
  }

  const Reader& r_;
  const Window& window_;
  std::size_t widest_ = 0;
};

}  // namespace

std::optional<MenuRows> find_menu(const Reader& r, const Window& window) { return MenuFinder(r, window).find(); }

// The choices, each label joined with its wrapped lines, and the default (the marked one).
// Whether their keys are 1, 2, ... in order.
bool read_choices(const ClaudeWords& words, const Window& window, const MenuRows& menu, DetectedPrompt& prompt) {
  bool in_order = true;
  prompt.choices.reserve(menu.choices.size());
  for (std::size_t c = 0; c < menu.choices.size(); ++c) {
    const std::size_t row = menu.choices[c];
    const std::size_t next = c + 1 < menu.choices.size() ? menu.choices[c + 1] : menu.tail_end;
    const ChoiceView& choice = *window.rows[row].choice;
    std::string label(choice.label);
    for (std::size_t k = row + 1; k < next; ++k) {
      std::string_view more = trim_white_space(window.rows[k].cleaned);
      if (more.empty()) continue;
      if (!menu.edge_wrap[k]) label += ' ';  // broken inside a word at the edge: nothing between
      label += more;
    }
    if (choice.key != std::to_string(c + 1)) in_order = false;
    if (choice.marked) prompt.default_index = prompt.choices.size();
    ChoiceKind kind = choice_kind_of_label(words, label);
    prompt.choices.push_back({std::string(choice.key), std::move(label), kind});
  }
  return in_order;
}

// The menu's lines from the screen line block_from down to the last choice's label, rules and
// blanks left out, choices as "key. label"; those above the question also make its context.
void read_menu_lines(const Reader& r, const std::vector<std::string>& lines, const Window& window, const MenuRows& menu,
                     std::size_t block_from, DetectedPrompt& prompt) {
  const std::size_t start = window.start;
  const std::size_t q = start + menu.question;
  const std::size_t first = menu.choices.front();
  prompt.menu_lines.reserve(start + menu.tail_end - block_from);
  for (std::size_t i = block_from; i < start + menu.tail_end; ++i) {
    const bool in_window = i >= start;
    if (r.rule_kind(lines[i]) != Reader::RuleKind::none) continue;
    std::string_view cleaned = in_window ? window.rows[i - start].cleaned : clean_screen_line(lines[i]);
    std::string_view text = trim_white_space(cleaned);
    if (text.empty()) continue;
    if (in_window && window.rows[i - start].choice && i - start >= first) {
      const auto& choice = *window.rows[i - start].choice;
      std::string line;
      line.reserve(choice.key.size() + 2 + choice.label.size());
      line.append(choice.key).append(". ").append(choice.label);
      prompt.menu_lines.push_back(std::move(line));
    } else {
      prompt.menu_lines.emplace_back(text);
    }
    if (i < q) {
      if (!prompt.context_above.empty()) prompt.context_above += ' ';
      prompt.context_above += text;
    }
  }
}

}  // namespace varnolt::screens
