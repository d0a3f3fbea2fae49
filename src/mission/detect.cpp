#include "mission/detect.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>

#include "mission/input_prompt.hpp"
#include "mission/text.hpp"

namespace varnolt {
namespace {

using mission::contains;
using mission::lower_unicode;
using mission::next_code_point;
using mission::trim_white_space;

constexpr std::size_t kWindowLines = 16;
constexpr std::size_t kQuestionReach = 8;

constexpr bool is_frame_char(char32_t c) {
  switch (c) {
    case 0x20:
    case 0x2500:
    case 0x2501:
    case 0x2502:
    case 0x2503:
    case 0x250C:
    case 0x2510:
    case 0x2514:
    case 0x2518:
    case 0x251C:
    case 0x2524:
    case 0x252C:
    case 0x2534:
    case 0x253C:
    case 0x2550:
    case 0x2551:
    case 0x256D:
    case 0x256E:
    case 0x256F:
    case 0x2570:
      return true;
    default:
      return false;
  }
}

// The text with its ASCII letters folded, for the tables' phrases: those are ASCII or hold only
// characters without case ("☐", "·", "’"), so no other letter needs folding, and most lines fit
// a buffer on the stack.
template <class Fn>
decltype(auto) with_ascii_lower(std::string_view text, Fn&& fn) {
  constexpr std::size_t kOnStack = 256;
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (text.size() > kOnStack) {
    std::string lower(text);
    for (char& c : lower) c = fold(c);
    return fn(std::string_view(lower));
  }
  std::array<char, kOnStack> buffer;
  for (std::size_t i = 0; i < text.size(); ++i) buffer[i] = fold(text[i]);
  return fn(std::string_view(buffer.data(), text.size()));
}

bool contains_any(std::string_view lower, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view phrase) { return contains(lower, phrase); });
}

bool starts_with_any(std::string_view lower, std::span<const std::string_view> phrases) {
  return std::ranges::any_of(phrases, [&](std::string_view phrase) { return lower.starts_with(phrase); });
}

// A line that asks: one the release's dialogs ask with, or any text of 5 bytes or more ending in "?".
bool is_question(const ClaudeWords& words, std::string_view cleaned) {
  std::string_view text = trim_white_space(cleaned);
  if (text.size() >= 5 && text.ends_with('?')) return true;
  if (text.size() < 5) return false;
  return with_ascii_lower(text, [&](std::string_view lower) {
    return contains_any(lower, words.permission_questions) || contains_any(lower, words.plan_phrases) ||
           contains_any(lower, words.trust_phrases);
  });
}

// Whether the text holds the needle, looked for at each place of its byte at `rare`: a byte
// seldom seen in what agents print, so that the search mostly runs in memchr.
bool contains_by_rare_byte(std::string_view text, std::string_view needle, std::size_t rare) {
  for (std::size_t at = text.find(needle[rare], rare); at != std::string_view::npos;
       at = text.find(needle[rare], at + 1))
    if (text.substr(at - rare).starts_with(needle)) return true;
  return false;
}

// Every line of the window is searched, so each phrase is looked for by its rarest byte.
bool is_error_line(std::string_view cleaned) {
  return contains_by_rare_byte(cleaned, "panicked", 5) || cleaned.starts_with("Error:") ||
         contains_by_rare_byte(cleaned, "fatal:", 5);
}

}  // namespace

// The byte length of the frame character that starts at p (a blank or one of the 19 box-drawing
// characters, all three bytes long in UTF-8), or 0. Frames are padded with long runs of blanks,
// so this is a byte test rather than a decode.
[[gnu::always_inline]] static inline std::size_t frame_char_at(std::string_view text, std::size_t pos) {
  // The box-drawing frame characters of U+2500..U+257F, one bit each.
  static constexpr std::array<std::uint64_t, 2> kFrameBits = [] {
    std::array<std::uint64_t, 2> bits{};
    for (char32_t c = 0; c < 128; ++c)
      if (is_frame_char(0x2500 + c)) bits[c >> 6] |= std::uint64_t{1} << (c & 63);
    return bits;
  }();
  if (text[pos] == ' ') return 1;
  if (pos + 3 > text.size() || static_cast<unsigned char>(text[pos]) != 0xE2) return 0;
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  const auto b2 = static_cast<unsigned char>(text[pos + 2]);
  if (b1 != 0x94 && b1 != 0x95) return 0;
  return (kFrameBits[b1 & 1] >> (b2 & 0x3F)) & 1 ? 3 : 0;
}

// How many bytes of frame characters and blanks start (or, `from_back`, end) the text. A rule
// repeats one character across the screen: where the next 27 bytes repeat every 3, nine
// characters are the same frame character and eight of them are passed at once.
static std::size_t frame_run(std::string_view text, bool from_back) {
  constexpr std::size_t kChar = 3;
  constexpr std::size_t kEight = 8 * kChar;
  const char* data = text.data();
  const std::size_t size = text.size();
  std::size_t n = 0;
  while (n < size) {
    if (text[from_back ? size - n - 1 : n] == ' ') {
      n += mission::count_blanks(from_back ? text.substr(0, size - n) : text.substr(n), from_back);
      continue;
    }
    if (from_back ? size - n < kChar || frame_char_at(text, size - n - kChar) != kChar : frame_char_at(text, n) == 0)
      break;
    if (from_back) {
      while (size - n >= kEight + kChar &&
             std::memcmp(data + size - n - kEight - kChar, data + size - n - kEight, kEight) == 0)
        n += kEight;
    } else {
      while (size - n >= kEight + kChar && std::memcmp(data + n, data + n + kChar, kEight) == 0) n += kEight;
    }
    n += kChar;
  }
  return n;
}

// Frame characters and blanks are stripped from the front, then from the back. Stripping the
// back leaves the front as it was (its first character stays no frame character and no blank),
// so one round of each is the whole of it.
std::string_view clean_screen_line(std::string_view line) {
  line = trim_white_space(line);
  line.remove_prefix(frame_run(line, false));
  line.remove_suffix(frame_run(line, true));
  return line;
}

namespace {

// A choice line read in place: views into the screen's line, copied only for a menu's choices.
struct ChoiceView {
  std::string_view key;
  std::string_view label;
  bool marked = false;
};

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

}  // namespace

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

bool is_hidden_lines_mark(std::string_view cleaned) {
  std::string_view t = trim_white_space(cleaned);
  if (!t.starts_with("↑")) return false;
  t = trim_white_space(t.substr(std::string_view("↑").size()));
  std::size_t digits = 0;
  while (digits < t.size() && t[digits] >= '0' && t[digits] <= '9') ++digits;
  return digits > 0 && contains(t.substr(digits), "more line");
}

// The phrasings of the newest release's dialogs that name nothing specific, each without its
// question mark and its trailing "to".
bool is_generic_question(std::string_view question) {
  std::string lower = lower_unicode(trim_white_space(question));
  std::string_view t = lower;
  while (!t.empty() && t.back() == '?') t.remove_suffix(1);
  t = trim_white_space(t);
  const ClaudeWords& words = newest_claude_words();
  for (auto phrases : {words.permission_questions, words.trust_phrases})
    for (std::string_view phrase : phrases) {
      while (!phrase.empty() && phrase.back() == '?') phrase.remove_suffix(1);
      if (phrase.ends_with(" to")) phrase.remove_suffix(3);
      if (t == phrase) return true;
    }
  return false;
}

bool is_hint_line(const ClaudeWords& words, std::string_view cleaned) {
  // A hint is a short line. The bottom line of every screen is tested, so the letters are folded
  // (the hints are ASCII) into a buffer on the stack: no copy on the heap, no Unicode folding.
  constexpr std::size_t kLongest = 160;
  std::string_view text = trim_white_space(cleaned);
  if (text.size() > kLongest) return false;
  std::array<char, kLongest> buffer;
  for (std::size_t i = 0; i < text.size(); ++i)
    buffer[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
  std::string_view lower(buffer.data(), text.size());
  return starts_with_any(lower, words.hint_starts) || contains_any(lower, words.hint_parts);
}

namespace {

std::size_t code_points(std::string_view text) {
  // Every byte but a continuation byte starts a code point.
  return static_cast<std::size_t>(std::ranges::count_if(text, [](unsigned char c) { return (c & 0xC0) != 0x80; }));
}

// One line of the screen as the detector reads it.
struct ScreenRow {
  std::string_view raw;
  std::string_view cleaned;
  std::optional<ChoiceView> choice;
};

// The first code point of a line that `skip` does not pass over, and its column (0 past the
// end). The characters passed over are all one column wide; runs of blanks go at once.
template <class Skip>
std::pair<char32_t, std::size_t> first_kept(std::string_view raw, const Skip& skip) {
  std::size_t column = 0;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    if (raw[pos] == ' ') {
      const std::size_t blanks = mission::count_blanks(raw.substr(pos), false);
      pos += blanks;
      column += blanks;
      continue;
    }
    std::size_t next = pos;
    const char32_t c = next_code_point(raw, next);
    if (!skip(c)) return {c, column};
    pos = next;
    ++column;
  }
  return {0, column};
}

// The screen reader for one table of words.
class Reader {
 public:
  explicit Reader(const ClaudeWords& words) : w(words) {}
  const ClaudeWords& w;

  // How many code points stand before the first character that is neither a blank nor a frame
  // character nor a selection mark: where a line's text begins. Those leading characters are all
  // one column wide, so this is the text's column.
  std::size_t text_column(std::string_view raw) const {
    return first_kept(raw,
                      [&](char32_t c) {
                        return is_frame_char(c) || mission::is_white_space(c) || is_mark_char(w.selection_marks, c);
                      })
        .second;
  }

  bool is_bar(char32_t c) const { return is_one_of(w.side_bars, c); }
  bool is_top_corner(char32_t c) const { return is_one_of(w.top_corners, c); }

  enum class RuleKind { none, solid, dashed };

  // A rule drawn from column 0: one line-drawing character repeated, solid ("───", "▔▔▔": a
  // frame's top) or dashed ("╌╌╌": the edges of a command block inside the frame).
  RuleKind rule_kind(std::string_view raw) const {
    if (raw.empty() || static_cast<unsigned char>(raw[0]) != 0xE2) return RuleKind::none;
    std::size_t pos = 0;
    const char32_t first = next_code_point(raw, pos);
    RuleKind kind = is_one_of(w.solid_rules, first)    ? RuleKind::solid
                    : is_one_of(w.dashed_rules, first) ? RuleKind::dashed
                                                       : RuleKind::none;
    if (kind == RuleKind::none) return kind;
    const std::size_t width = pos;
    std::string_view rest = raw.substr(pos);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    const std::string_view piece = raw.substr(0, width);
    if (rest.size() >= 2 * width && rest.size() % width == 0 && rest.starts_with(piece) &&
        std::memcmp(rest.data() + width, rest.data(), rest.size() - width) == 0)
      return kind;        // the rest repeats the first character: one comparison of it shifted by one
    std::size_t run = 0;  // the bytes of rest that repeat the first character
    while (run + width <= rest.size() && rest.compare(run, width, piece) == 0) run += width;
    if (run == rest.size()) return rest.size() >= 2 * width ? kind : RuleKind::none;
    // A solid rule across the screen may carry a short mark of the program's near its right end
    // ("▔▔▔…▔ ◐ medium · /effort ▔"), ending in the rule's own character.
    const std::string_view tail = rest.substr(run);
    const bool marked =
        kind == RuleKind::solid && run / width >= 16 && tail.ends_with(piece) && code_points(tail) * 3 <= run / width;
    return marked ? kind : RuleKind::none;
  }

  std::optional<ChoiceView> choice(std::string_view cleaned) const {
    return parse_choice_view(w.selection_marks, cleaned);
  }

  // A line that starts with the program's input marker at column 0 (or right inside a box's
  // bar) and is no choice.
  bool is_input_line(std::string_view raw) const {
    // A boxed input: its bar and one blank (1.0.100 draws "│ > " with no-break spaces).
    for (std::string_view lead : {"│ ", "│\u00A0"})
      if (raw.starts_with(lead)) {
        raw.remove_prefix(lead.size());
        break;
      }
    return mark_at(w.selection_marks, raw) > 0 && !choice(clean_screen_line(raw));
  }

  // The top or the bottom edge of the input prompt's frame: a rule from column 0, or a box's edge.
  bool is_input_edge(std::string_view raw, bool top) const {
    if (rule_kind(raw) == RuleKind::solid) return true;
    return top ? raw.starts_with("╭") || raw.starts_with("┌") : raw.starts_with("╰") || raw.starts_with("└");
  }

  bool shows_activity(std::string_view cleaned) const {
    if (cleaned.find("interrupt") == std::string_view::npos) return false;
    return with_ascii_lower(trim_white_space(cleaned),
                            [&](std::string_view lower) { return contains_any(lower, w.activity); });
  }
};

// The code point at which a line's text (after leading white space) begins, and its column.
std::pair<char32_t, std::size_t> first_visible(std::string_view raw) {
  return first_kept(raw, [](char32_t c) { return mission::is_white_space(c); });
}

// The columns a line takes up to its last character that is neither a blank nor a frame
// character: one per code point.
std::size_t end_column(std::string_view raw) {
  std::string_view t = trim_white_space(raw);
  const std::size_t lead = raw.size() - mission::trim_leading_white_space(raw).size();
  t = std::string_view(raw.data(), lead + t.size());
  while (!t.empty()) {  // the right edge of a box and the blanks before it
    const std::size_t start = mission::last_code_point_start(t);
    std::size_t pos = start;
    const char32_t c = next_code_point(t, pos);
    if (!is_frame_char(c)) break;
    t = t.substr(0, start);
  }
  return code_points(t);
}

std::string_view text_of(std::string_view raw) { return trim_white_space(clean_screen_line(raw)); }

// What a screen without a menu shows at its end: the program's input prompt (between two rules,
// or alone on the last line), or a dialog whose choices have no keys (one marked and indented,
// another beside it at the same column, and a key hint under them), which waits on the user.
Detection without_menu(const Reader& r, const std::vector<std::string>& lines, bool error, bool active) {
  Detection out{std::nullopt, error ? AgentState::error : AgentState::working, false, active};
  std::size_t end = lines.size();
  while (end > 0 && trim_white_space(lines[end - 1]).empty()) --end;
  if (end == 0) return out;
  const std::size_t last = end - 1;
  constexpr std::size_t kReach = 8;
  const std::size_t reach = last > kReach ? last - kReach : 0;
  if (r.is_input_line(lines[last])) {
    out.input_ready = true;
    return out;
  }
  for (std::size_t p = last; p > reach && p > 0; --p) {
    if (!r.is_input_line(lines[p]) || !r.is_input_edge(lines[p - 1], true)) continue;
    for (std::size_t below = p + 1; below <= last; ++below)
      if (r.is_input_edge(lines[below], false)) {
        out.input_ready = true;
        return out;
      }
  }
  if (!is_hint_line(r.w, text_of(lines[last]))) return out;
  for (std::size_t m = last; m-- > reach;) {
    const auto [c, column] = first_visible(lines[m]);
    if (!is_mark_char(r.w.selection_marks, c) || column == 0 || r.choice(clean_screen_line(lines[m]))) continue;
    const std::size_t label_column = r.text_column(lines[m]);
    auto beside = [&](std::size_t k) {
      return !text_of(lines[k]).empty() && r.text_column(lines[k]) == label_column &&
             !is_hint_line(r.w, text_of(lines[k]));
    };
    if ((m + 1 < last && beside(m + 1)) || (m > 0 && beside(m - 1))) out.state = AgentState::waiting_input;
    return out;
  }
  return out;
}

// The last kWindowLines lines of the screen, each read once: where a menu is looked for.
struct Window {
  std::size_t start = 0;  // the screen line of the first row
  std::size_t size = 0;   // the rows in use
  std::array<ScreenRow, kWindowLines> rows;
  bool error = false;   // a row shows an error
  bool active = false;  // a row shows the program at work
};

// The window ends at the screen's last line that is not blank: a dialog drawn at the top of a
// screen with nothing under it is read as one at its bottom.
void read_window(const Reader& r, const std::vector<std::string>& lines, Window& window) {
  std::size_t end = lines.size();
  while (end > 0 && mission::count_blanks(lines[end - 1], false) == lines[end - 1].size()) --end;
  window.start = end > kWindowLines ? end - kWindowLines : 0;
  window.size = end - window.start;
  for (std::size_t i = 0; i < window.size; ++i) {
    ScreenRow& row = window.rows[i];
    row.raw = lines[window.start + i];
    row.cleaned = clean_screen_line(row.raw);
    if (!window.error && is_error_line(row.cleaned)) window.error = true;
    if (!window.active && r.shows_activity(row.cleaned)) window.active = true;
    row.choice = r.choice(row.cleaned);
  }
}

constexpr std::size_t kMaxWrappedLabelLines = 4;
constexpr std::size_t kLastLabelReach = 10;

// Where a menu stands in the window.
struct MenuRows {
  std::size_t question = 0;
  std::vector<std::size_t> choices;  // the rows of the choices, top to bottom
  std::size_t tail_end = 0;          // one past the last line of the last choice's label
  bool hidden_lines = false;         // the mark of lines scrolled out of sight stands under the choices
  bool labels_sure = true;           // every line between two choices carries the upper one's label
  // Rows at column 0 that carry the rest of a label the screen's edge broke.
  std::array<bool, kWindowLines> edge_wrap{};
};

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

struct Frame {
  std::optional<std::size_t> top;  // the screen line of the frame's top
  bool sure = false;               // the frame is whole from its top down to the last choice
  bool boxed = false;              // a box with side bars, rather than a rule across
  std::size_t width = 0;           // the columns of its top: how wide its lines may run
  // No top was met: the frame runs whole up to the screen's first line, its top scrolled out.
  bool scrolled = false;
};

// The frame nearest the question that encloses it: up from the question, every line inside it
// (a box's bar in the question's column; or blank, indented, or a rule for a frame topped by a
// rule), up to the first line outside it; its top is the highest top in that run, so that a
// frame the command draws inside the menu (after a carriage return, say) never hides what
// stands above it, while a box or rule that stands apart above the menu is none of it. A run that
// reaches the screen's first line with lines of a command above its top leaves the real top in
// doubt: scrolled out of sight.
Frame find_frame(const Reader& r, const std::vector<std::string>& lines, std::size_t question, std::size_t last,
                 const MenuRows& menu, std::size_t window_start) {
  const auto [q_char, q_column] = first_visible(lines[question]);
  Frame frame;
  std::optional<std::size_t> top;
  bool reached_screen_top = true;
  if (r.is_bar(q_char)) {
    frame.boxed = true;
    for (std::size_t i = question + 1; i <= last; ++i)
      if (first_visible(lines[i]) != std::pair{q_char, q_column}) return {};
    // The box's lines all end at its right edge: a corner that ends elsewhere tops a box inside it.
    const std::size_t right = code_points(trim_white_space(lines[question])) + q_column;
    for (std::size_t i = question; i-- > 0;) {
      const auto [c, column] = first_visible(lines[i]);
      const std::size_t edge = code_points(trim_white_space(lines[i])) + column;
      const bool corner = r.is_top_corner(c) && edge + 1 >= right && edge <= right + 1;
      if (column != q_column || (c != q_char && !r.is_top_corner(c))) {
        reached_screen_top = false;
        break;
      }
      if (corner) top = i;
    }
    if (!top) {
      frame.scrolled = reached_screen_top;
      return frame;
    }
    frame.top = top;
    frame.sure = !reached_screen_top || *top == 0;
  } else {
    for (std::size_t i = question + 1; i <= last; ++i) {
      const auto [c, column] = first_visible(lines[i]);
      // A choice, or the rest of a label broken at the edge, may start at column 0.
      const bool in_menu =
          i >= window_start &&
          (menu.edge_wrap[i - window_start] || std::ranges::find(menu.choices, i - window_start) != menu.choices.end());
      if (c != 0 && column == 0 && !in_menu && r.rule_kind(lines[i]) == Reader::RuleKind::none) return {};
    }
    for (std::size_t i = question; i-- > 0;) {
      const auto [c, column] = first_visible(lines[i]);
      const auto kind = r.rule_kind(lines[i]);
      if (kind == Reader::RuleKind::solid) {
        top = i;
        // The dialog's own rule runs across the screen; a short rule higher up is the
        // conversation's and says nothing of how wide the dialog's lines may run.
        frame.width = std::max(frame.width, code_points(trim_white_space(lines[i])));
      }
      if (c == 0 || column > 0 || kind != Reader::RuleKind::none) continue;
      reached_screen_top = false;
      break;
    }
    if (!top) {
      frame.scrolled = reached_screen_top;
      return frame;
    }
    frame.top = top;
    frame.sure = true;
    if (reached_screen_top)
      for (std::size_t i = 0; i < *top && frame.sure; ++i) {
        const auto [c, column] = first_visible(lines[i]);
        const bool command_like = (r.is_bar(c) && column <= 2) || r.rule_kind(lines[i]) == Reader::RuleKind::dashed ||
                                  (c != 0 && (column == 1 || column == 3));
        frame.sure = !command_like;
      }
  }
  frame.width = std::max(frame.width, code_points(trim_white_space(lines[*top])) + first_visible(lines[*top]).second);
  return frame;
}

// The command, file or address a permission dialog names, read by its content; empty when it
// cannot be told apart from the rest of the dialog.
class NamedReader {
 public:
  NamedReader(const Reader& r, const std::vector<std::string>& lines, const Frame& frame, std::size_t title,
              std::size_t question)
      : r_(r), lines_(lines), frame_(frame), title_(title), question_(question) {}

  std::string read(const ToolTitle& tool, std::string_view title_rest, std::string_view question_text) const {
    switch (tool.names) {
      case NamedBy::command:
        return command();
      case NamedBy::file:
        return file(title_rest, question_text);
      case NamedBy::address:
        return address();
    }
    return {};
  }

 private:
  // A line inside the frame without the frame: a box's bar and the blank after it go, and the
  // box's right edge with the blanks before it.
  std::string_view inner(std::string_view raw) const {
    if (frame_.boxed) {
      raw = mission::trim_leading_white_space(raw);
      std::size_t pos = 0;
      if (!raw.empty() && r_.is_bar(next_code_point(raw, pos))) raw.remove_prefix(pos);
      if (raw.starts_with(' ')) raw.remove_prefix(1);
      while (!raw.empty()) {
        const std::size_t start = mission::last_code_point_start(raw);
        std::size_t p = start;
        if (!is_frame_char(next_code_point(raw, p))) break;
        raw = raw.substr(0, start);
      }
    }
    while (!raw.empty() && raw.back() == ' ') raw.remove_suffix(1);
    return raw;
  }

  // The last column a command's line may take before the program breaks it.
  std::size_t wrap_limit() const {
    const std::size_t margin = (frame_.boxed ? 4 : 0) + r_.w.command_wrap_margin;
    return frame_.width > margin ? frame_.width - margin : 0;
  }

  // Whether the program broke the line at the frame's edge: its text runs to the last column.
  bool broken_at_edge(std::size_t line) const { return wrap_limit() > 0 && end_column(lines_[line]) >= wrap_limit(); }

  // Whether the program broke the line at a blank: the next line's first word would not have
  // fitted after it.
  bool broken_at_blank(std::size_t line, std::string_view next) const {
    if (wrap_limit() == 0 || next.empty() || next.front() == ' ') return false;
    const std::size_t word = code_points(next.substr(0, std::min(next.find(' '), next.size())));
    return end_column(lines_[line]) + 1 + word > wrap_limit();
  }

  // Lines joined as the program broke them: at the edge inside a word (or before the blank that
  // starts the next line) with nothing between, at a blank with a blank, else a line break.
  std::string join(const std::vector<std::pair<std::size_t, std::string_view>>& parts) const {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      out.append(parts[i].second);
      if (i + 1 == parts.size()) break;
      if (broken_at_edge(parts[i].first)) continue;
      out += broken_at_blank(parts[i].first, parts[i + 1].second) ? ' ' : '\n';
    }
    return out;
  }

  std::optional<std::size_t> dashed_after(std::size_t from) const {
    for (std::size_t i = from; i < question_; ++i)
      if (r_.rule_kind(lines_[i]) == Reader::RuleKind::dashed) return i;
    return std::nullopt;
  }

  bool is_note(std::string_view text) const {
    return with_ascii_lower(text, [&](std::string_view lower) { return starts_with_any(lower, r_.w.command_notes); });
  }

  // The command: between the first dashed rule under the title and the last one above the
  // question (a " │ " gutter on its lines once it takes several); without dashed rules, the lines
  // indented under the title but its last one, the tool's description, checked against the
  // tool-call line above the dialog where it shows.
  std::string command() const {
    std::vector<std::pair<std::size_t, std::string_view>> parts;
    if (const auto open = dashed_after(title_ + 1)) {
      if (!(r_.w.command_layouts & kCommandBetweenRules)) return {};
      std::optional<std::size_t> close;
      for (std::size_t i = question_; i-- > *open + 1;)
        if (r_.rule_kind(lines_[i]) == Reader::RuleKind::dashed) {
          close = i;
          break;
        }
      if (!close) return {};
      for (std::size_t i = *open + 1; i < *close; ++i) {
        std::string_view raw = inner(lines_[i]);
        const auto [c, column] = first_visible(raw);
        if (r_.is_bar(c) && column <= 2) {
          raw = mission::trim_leading_white_space(raw);
          std::size_t pos = 0;
          next_code_point(raw, pos);
          raw.remove_prefix(pos);
          if (raw.starts_with(' ')) raw.remove_prefix(1);
        } else if (raw.starts_with(' ')) {
          raw.remove_prefix(1);
        }
        parts.emplace_back(i, raw);
      }
      while (!parts.empty() && trim_white_space(parts.back().second).empty()) parts.pop_back();
      if (parts.size() == 1) parts[0].second = trim_white_space(parts[0].second);
      if (parts.empty() ||
          std::ranges::any_of(parts, [&](const auto& p) { return is_note(trim_white_space(p.second)); }))
        return {};
      return join(parts);
    }
    // Indented under the title: the block's lines, their common indent taken off (and the " │ "
    // gutter a command of several lines is drawn with), tips above it, notes below it.
    if (!(r_.w.command_layouts & kCommandIndented)) return {};
    const std::size_t title_column = first_visible(inner(lines_[title_])).second;
    std::size_t indent = std::string_view::npos;
    bool block_ended = false;  // a line at the title's column stood below the block: notes follow
    for (std::size_t i = title_ + 1; i < question_; ++i) {
      std::string_view raw = inner(lines_[i]);
      if (r_.rule_kind(lines_[i]) != Reader::RuleKind::none) continue;
      if (trim_white_space(raw).empty()) {
        // A blank inside the block is a line of the command; blanks around it are not.
        if (!parts.empty() && !block_ended) parts.emplace_back(i, std::string_view());
        continue;
      }
      const std::size_t column = first_visible(raw).second;
      if (column <= title_column) {
        // A tip above the block, or the notes of a release that draws notes below it; any other
        // line of the dialog's own is none the release draws there.
        if (is_note(trim_white_space(raw))) continue;
        if (parts.empty() || r_.w.command_notes.empty()) return {};
        block_ended = true;
        continue;
      }
      if (block_ended) return {};  // the block again under a note: not a shape the release draws
      indent = std::min(indent, column);
      parts.emplace_back(i, raw);
    }
    // The last line is the tool's description: a block of one line names no command.
    auto drop_blanks = [&] {
      while (!parts.empty() && parts.back().second.empty()) parts.pop_back();
    };
    drop_blanks();
    if (parts.size() < 2) return {};
    parts.pop_back();
    drop_blanks();
    for (auto& [line, text] : parts) {
      text.remove_prefix(std::min(indent, text.size()));
      std::size_t pos = 0;
      if (!text.empty() && r_.is_bar(next_code_point(text, pos))) {
        text.remove_prefix(pos);
        if (text.starts_with(' ')) text.remove_prefix(1);
      }
    }
    std::string command = join(parts);
    return matches_tool_call(command) ? command : std::string();
  }

  // The tool-call line of the conversation right above the dialog ("● Bash(npm test)", a long
  // one carried on lines indented under it), where it shows, must name the command as the block
  // reads it: each is wrapped at its own width, so they are compared with their white space
  // runs taken as one blank.
  bool matches_tool_call(const std::string& command) const {
    if (!frame_.top) return true;
    constexpr std::size_t kReach = 12;
    for (std::size_t i = *frame_.top, n = 0; i-- > 0 && n < kReach; ++n) {
      std::string_view first = trim_white_space(lines_[i]);
      const std::size_t mark = mark_at(r_.w.tool_call_marks, first);
      if (mark == 0) continue;
      first = trim_white_space(first.substr(mark));
      if (!first.starts_with("Bash(")) return true;  // another tool's line: says nothing here
      std::string call(first.substr(5));
      for (std::size_t k = i + 1; k < *frame_.top && lines_[k].starts_with("      "); ++k)
        call.append(" ").append(trim_white_space(lines_[k]));
      std::string said = one_blank_between_words(call);
      const std::string shown = one_blank_between_words(command);
      for (std::string_view cut : {"…)", "...)"})
        if (said.ends_with(cut)) return shown.starts_with(said.substr(0, said.size() - cut.size()));
      if (said.ends_with(')')) return shown == said.substr(0, said.size() - 1);
      return shown.starts_with(said);  // the rest of the line out of sight
    }
    return true;
  }

  static std::string one_blank_between_words(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : trim_white_space(text)) {
      const bool blank = c == ' ' || c == '\n' || c == '\t';
      if (blank && (out.empty() || out.back() == ' ')) continue;
      out += blank ? ' ' : c;
    }
    return out;
  }

  // The file: on the title's own line, else the first line under the title; where the question
  // names a file, the same one.
  std::string file(std::string_view title_rest, std::string_view question_text) const {
    std::string_view named = trim_white_space(title_rest);
    for (std::size_t i = title_ + 1; i < question_ && named.empty(); ++i)
      if (r_.rule_kind(lines_[i]) == Reader::RuleKind::none) named = text_of(lines_[i]);
    if (named.empty()) return {};
    for (std::string_view lead : {"edit to ", "create "}) {
      const std::size_t at = question_text.find(lead);
      if (at == std::string_view::npos) continue;
      std::string_view asked = question_text.substr(at + lead.size());
      while (!asked.empty() && (asked.back() == '?' || asked.back() == ' ')) asked.remove_suffix(1);
      const std::size_t slash = named.rfind('/');
      const std::string_view base = slash == std::string_view::npos ? named : named.substr(slash + 1);
      if (asked != base && asked != named) return {};
    }
    return std::string(named);
  }

  // The address: the "url:" line of the block, else a line that is an address.
  std::string address() const {
    for (std::size_t i = title_ + 1; i < question_; ++i) {
      std::string_view text = text_of(lines_[i]);
      if (text.starts_with("url: ")) return std::string(trim_white_space(text.substr(5)));
      if (text.starts_with("https://") || text.starts_with("http://")) return std::string(text);
    }
    return {};
  }

  const Reader& r_;
  const std::vector<std::string>& lines_;
  const Frame& frame_;
  std::size_t title_;
  std::size_t question_;
};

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

// What the dialog is, from its title and its question, before any of its choices: only a
// permission dialog's title over a permission question makes a permission.
struct DialogRead {
  DialogKind kind = DialogKind::unknown;
  const ToolTitle* tool = nullptr;
  std::string_view title_rest;  // what the title's own line names after the title
};

DialogRead read_dialog(const ClaudeWords& w, const std::vector<std::string>& lines, std::optional<std::size_t> title,
                       std::size_t question) {
  const std::string question_lower =
      with_ascii_lower(text_of(lines[question]), [](std::string_view l) { return std::string(l); });
  const std::string_view title_text = title ? text_of(lines[*title]) : std::string_view();
  const std::string title_lower = with_ascii_lower(title_text, [](std::string_view l) { return std::string(l); });
  DialogRead out;
  if (starts_with_any(title_lower, w.question_titles)) return {DialogKind::question, nullptr, {}};
  for (std::size_t i = title.value_or(question); i <= question; ++i)
    if (with_ascii_lower(text_of(lines[i]),
                         [&](std::string_view lower) { return contains_any(lower, w.trust_phrases); }))
      return {DialogKind::trust, nullptr, {}};
  if (contains_any(question_lower, w.plan_phrases) || contains_any(title_lower, w.plan_phrases))
    return {DialogKind::plan, nullptr, {}};
  if (!title || !contains_any(question_lower, w.permission_questions)) return out;
  for (const ToolTitle& tool : w.tool_titles) {
    if (title_text == tool.title) return {DialogKind::permission, &tool, {}};
    if (w.title_names_inline && tool.names == NamedBy::file && title_text.starts_with(tool.title) &&
        title_text.substr(tool.title.size()).starts_with(' '))
      return {DialogKind::permission, &tool, title_text.substr(tool.title.size() + 1)};
  }
  return out;
}

// Whether the dialog holds a second dialog's question above its own: two menus on one screen.
bool holds_two_menus(const ClaudeWords& w, const std::vector<std::string>& lines, std::size_t from,
                     std::optional<std::size_t> title, std::size_t question) {
  for (std::size_t i = from; i < question; ++i) {
    if (title && i == *title) continue;
    std::string_view text = text_of(lines[i]);
    if (text.size() < 5) continue;
    const bool asks = with_ascii_lower(text, [&](std::string_view lower) {
      return contains_any(lower, w.permission_questions) || contains_any(lower, w.plan_phrases);
    });
    if (asks) return true;
  }
  return false;
}

bool lines_between_question_and_choices(const Window& window, const MenuRows& menu) {
  for (std::size_t i = menu.question + 1; i < menu.choices.front(); ++i)
    if (!trim_white_space(window.rows[i].cleaned).empty()) return true;
  return false;
}

// The words of a command as a remember label may name them: split at blanks, quotes and the
// shell's operators, a path also at its slashes.
bool command_holds_word(std::string_view command, std::string_view word) {
  constexpr std::string_view kSplit = " \t\n\"'`;|&()<>/";
  for (std::size_t at = command.find(word); at != std::string_view::npos; at = command.find(word, at + 1)) {
    const bool starts = at == 0 || kSplit.find(command[at - 1]) != std::string_view::npos;
    const std::size_t end = at + word.size();
    const bool ends = end == command.size() || kSplit.find(command[end]) != std::string_view::npos;
    if (starts && ends) return true;
  }
  return false;
}

// Whether a remember label in the shape the releases draw ("don't ask again for <commands>
// commands in <folder>", "don’t ask again for: <command> *") names a word the command does not
// hold: the program names the command's own words there. Paths, variables, marks of a cut ("…",
// "*") and words without a letter are the program's own rewriting and are not compared.
bool labels_name_another_command(const DetectedPrompt& prompt) {
  for (const PromptChoice& choice : prompt.choices) {
    std::string_view label = choice.label;
    std::size_t at = std::string_view::npos;
    for (std::string_view lead : {"don't ask again for", "don’t ask again for"})
      if (at = label.find(lead); at != std::string_view::npos) {
        label.remove_prefix(at + lead.size());
        break;
      }
    if (at == std::string_view::npos) continue;
    const std::size_t in_folder = label.find(" commands in ");
    if (in_folder != std::string_view::npos) {
      label = label.substr(0, in_folder);
    } else if (label.starts_with(':')) {
      label.remove_prefix(1);
    } else {
      continue;  // a wording the releases do not draw names nothing to compare
    }
    label = trim_white_space(label);
    if (label == "similar") continue;
    for (std::size_t pos = 0; pos < label.size();) {
      std::size_t end = label.find(' ', pos);
      if (end == std::string_view::npos) end = label.size();
      std::string_view word = label.substr(pos, end - pos);
      pos = end + 1;
      constexpr std::string_view kQuotes = "'\"\\";
      while (!word.empty() && kQuotes.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
      while (!word.empty() && kQuotes.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
      const bool letter = std::ranges::any_of(word, [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
      if (!letter || word == "and" || word.find_first_of("/$@") != std::string_view::npos ||
          word.find("…") != std::string_view::npos)
        continue;
      if (!command_holds_word(prompt.command, word)) return true;
    }
  }
  return false;
}

}  // namespace

// A menu is the run of choices 1, 2, ... that ends what the screen shows (below its last choice
// only the rest of that choice's label, blank lines, the frame's bottom and key hints), the
// question right above the run (or above the action lines between them), and the frame around
// both. What the dialog is comes from its title and question before its choices; what a
// permission names comes from its content. A menu whose frame or keys leave its extent in doubt
// is still a menu, marked so.
Detection ClaudePromptDetector::detect(const std::vector<std::string>& lines) const {
  const Reader r(*words_);
  Window window;
  read_window(r, lines, window);
  const std::optional<MenuRows> menu = MenuFinder(r, window).find();
  if (!menu) return without_menu(r, lines, window.error, window.active);

  DetectedPrompt prompt;
  prompt.signature_id = std::string(kClaudeSignatureId);
  prompt.release = std::string(words_->name);
  const std::size_t q = window.start + menu->question;
  prompt.prompt_excerpt = std::string(trim_white_space(window.rows[menu->question].cleaned));

  // The frame: found on the whole screen, however far above the question its top stands. What is
  // judged runs from its top down; without one, from the window's first line, or from the
  // screen's first line when the menu scrolled its own top out of sight.
  const Frame frame = find_frame(r, lines, q, window.start + menu->tail_end - 1, *menu, window.start);
  std::optional<std::size_t> title;
  if (frame.top)
    for (std::size_t i = *frame.top + 1; i <= q && !title; ++i)
      if (!text_of(lines[i]).empty()) title = i;
  const DialogRead dialog = read_dialog(*words_, lines, title, q);
  prompt.dialog = dialog.kind;
  prompt.question = dialog.kind == DialogKind::question;

  const bool keys_in_order = read_choices(*words_, window, *menu, prompt);
  if (prompt.question)
    for (auto& choice : prompt.choices) choice.kind = ChoiceKind::other;  // answers, neither yes nor no

  const std::size_t block_from = menu->hidden_lines ? 0 : frame.top ? *frame.top + 1 : window.start;
  const bool sure = menu->labels_sure && keys_in_order;
  const bool two_menus = holds_two_menus(*words_, lines, block_from, title, q);
  prompt.extent_sure = sure && frame.sure && !menu->hidden_lines && !two_menus;
  prompt.choices_sure = sure && (frame.sure || frame.scrolled || menu->hidden_lines) && !two_menus;
  read_menu_lines(r, lines, window, *menu, block_from, prompt);

  if (dialog.kind == DialogKind::permission) {
    prompt.tool = std::string(dialog.tool->tool);
    prompt.command =
        NamedReader(r, lines, frame, *title, q).read(*dialog.tool, dialog.title_rest, prompt.prompt_excerpt);
    // A line cut short on screen ("git pu…") shows only part of the command.
    if (std::string_view(prompt.command).find("…\n") != std::string_view::npos || prompt.command.ends_with("…"))
      prompt.command.clear();
    // A line between the question and the choices, or a remember label naming words the command
    // does not hold, is nothing the release draws: what the block shows is not known to be what
    // is approved.
    if (lines_between_question_and_choices(window, *menu) ||
        (dialog.tool->names == NamedBy::command && labels_name_another_command(prompt)))
      prompt.command.clear();
    // Where the command is not told apart the menu stays read whole: no rule answers it and the
    // hard-deny list reads every line of it instead.
    prompt.action_summary = prompt.tool + "(" + (prompt.command.empty() ? "?" : prompt.command) + ")";
  } else {
    prompt.action_summary = prompt.prompt_excerpt;
    for (std::size_t i = menu->question + 1; i < menu->choices.front(); ++i)
      if (std::string_view t = trim_white_space(window.rows[i].cleaned); !t.empty()) {
        prompt.action_summary = std::string(t);
        break;
      }
  }
  return {std::move(prompt), AgentState::waiting_confirmation, false, window.active};
}

Detection NullPromptDetector::detect(const std::vector<std::string>& lines) const {
  return {std::nullopt, AgentState::working, shows_agent_input(lines)};
}

const PromptDetector& detector_for_provider(std::string_view provider) {
  static const ClaudePromptDetector claude;
  static const NullPromptDetector null_detector;
  if (provider == "claude") return claude;
  return null_detector;
}

SessionDetector claude_detector_for(const std::optional<std::string>& version_text) {
  // One detector per table, made once.
  static const std::vector<ClaudePromptDetector> detectors = [] {
    std::vector<ClaudePromptDetector> out;
    for (const ClaudeWords* words : claude_word_tables()) out.emplace_back(*words);
    return out;
  }();
  const std::optional<ClaudeVersion> version = version_text ? parse_claude_version(*version_text) : std::nullopt;
  if (version)
    if (const ClaudeWords* words = claude_words_for(*version)) {
      const auto tables = claude_word_tables();
      const auto at = static_cast<std::size_t>(std::ranges::find(tables, words) - tables.begin());
      return {
          detectors[at], true,
          std::to_string(version->major) + "." + std::to_string(version->minor) + "." + std::to_string(version->patch)};
    }
  return {detectors.back(), false, std::string(newest_claude_words().name)};
}

}  // namespace varnolt
