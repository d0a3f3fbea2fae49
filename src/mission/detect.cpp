#include "mission/detect.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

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
    case 0x20: case 0x2500: case 0x2501: case 0x2502: case 0x2503: case 0x250C: case 0x2510:
    case 0x2514: case 0x2518: case 0x251C: case 0x2524: case 0x252C: case 0x2534: case 0x253C:
    case 0x2550: case 0x2551: case 0x256D: case 0x256E: case 0x256F: case 0x2570:
      return true;
    default:
      return false;
  }
}

constexpr std::array<std::string_view, 5> kQuestionPhrases = {
    "do you want to proceed?", "do you want to make this edit", "do you want to create",
    "do you trust the files in this folder", "trust the files in this folder"};

bool is_question(std::string_view cleaned) {
  std::string_view text = trim_white_space(cleaned);
  if (text.size() >= 5 && text.ends_with('?')) return true;
  return mission::with_lower_case(text, [](std::string_view lower) {
    return std::ranges::any_of(kQuestionPhrases, [&](auto phrase) { return contains(lower, phrase); });
  });
}

// Whether the text holds the needle, looked for at each place of its byte at `rare`: a byte
// seldom seen in what agents print, so that the search mostly runs in memchr.
bool contains_by_rare_byte(std::string_view text, std::string_view needle, std::size_t rare) {
  for (std::size_t at = text.find(needle[rare], rare); at != std::string_view::npos; at = text.find(needle[rare], at + 1))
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
    if (from_back ? size - n < kChar || frame_char_at(text, size - n - kChar) != kChar : frame_char_at(text, n) == 0) break;
    if (from_back) {
      while (size - n >= kEight + kChar && std::memcmp(data + size - n - kEight - kChar, data + size - n - kEight, kEight) == 0)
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

std::optional<ChoiceView> parse_choice_view(std::string_view line) {
  line = mission::trim_leading_white_space(line);
  ChoiceView out;
  out.marked = line.starts_with("❯") || line.starts_with(">");
  for (;;) {
    if (line.starts_with(' ') || line.starts_with('>')) {
      line.remove_prefix(1);
    } else if (line.starts_with("❯")) {
      line.remove_prefix(std::string_view("❯").size());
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

}  // namespace

std::optional<ParsedChoiceLine> parse_choice_line(std::string_view line) {
  auto view = parse_choice_view(line);
  if (!view) return std::nullopt;
  return ParsedChoiceLine{std::string(view->key), std::string(view->label), view->marked};
}

ChoiceKind choice_kind_of_label(std::string_view label) {
  // A yes that grants more than the one action, or changes how the session asks from then on.
  static constexpr std::array<std::string_view, 6> kGrantsMore = {"always allow", "allow all",   "switch to",
                                                                  "this session", "auto mode", "from now on"};
  return mission::with_lower_case(label, [](std::string_view lower) {
    if (contains(lower, "don't ask again") || contains(lower, "dont ask again") || contains(lower, "don’t ask again"))
      return ChoiceKind::approve_always;
    if (lower.starts_with("yes")) {
      if (std::ranges::any_of(kGrantsMore, [&](auto phrase) { return contains(lower, phrase); }))
        return ChoiceKind::approve_always;
      return ChoiceKind::approve;
    }
    if (lower.starts_with("no")) return ChoiceKind::reject;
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

bool is_generic_question(std::string_view question) {
  std::string lower = lower_unicode(trim_white_space(question));
  std::string_view t = lower;
  while (!t.empty() && t.back() == '?') t.remove_suffix(1);
  t = trim_white_space(t);
  for (auto phrase : kQuestionPhrases) {
    if (phrase.ends_with('?')) phrase.remove_suffix(1);
    if (t == phrase) return true;
  }
  return false;
}

namespace {

// One line of the screen as the detector reads it.
struct ScreenRow {
  std::string_view raw;
  std::string_view cleaned;
  std::optional<ChoiceView> choice;
};

// How many code points stand before the first character that is neither a blank nor a frame
// character nor a default marker: where a line's text begins. Those leading characters are all
// one column wide, so this is the text's column.
std::size_t text_column(std::string_view raw) {
  std::size_t column = 0;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    if (raw[pos] == ' ') {  // one column per blank byte
      const std::size_t blanks = mission::count_blanks(raw.substr(pos), false);
      pos += blanks;
      column += blanks;
      continue;
    }
    std::size_t next = pos;
    char32_t c = next_code_point(raw, next);
    if (!is_frame_char(c) && !mission::is_white_space(c) && c != U'❯' && c != U'>') break;
    pos = next;
    ++column;
  }
  return column;
}

// The code point at which a line's text (after leading white space) begins, and its column.
std::pair<char32_t, std::size_t> first_visible(std::string_view raw) {
  std::size_t column = 0;
  std::size_t pos = 0;
  while (pos < raw.size()) {
    if (raw[pos] == ' ') {  // one column per blank byte
      const std::size_t blanks = mission::count_blanks(raw.substr(pos), false);
      pos += blanks;
      column += blanks;
      continue;
    }
    std::size_t next = pos;
    char32_t c = next_code_point(raw, next);
    if (!mission::is_white_space(c)) return {c, column};
    pos = next;
    ++column;
  }
  return {0, column};
}

bool is_vertical_bar(char32_t c) { return c == U'│' || c == U'┃' || c == U'║'; }
bool is_top_corner(char32_t c) { return c == U'╭' || c == U'┌' || c == U'┏' || c == U'╔'; }

enum class RuleKind { none, solid, dashed };

// A rule drawn from column 0: one line-drawing character repeated, solid ("───", "▔▔▔": a frame's
// top) or dashed ("╌╌╌": the edges of a command block inside the frame).
RuleKind rule_kind(std::string_view raw) {
  if (raw.empty() || static_cast<unsigned char>(raw[0]) != 0xE2) return RuleKind::none;
  std::size_t pos = 0;
  const char32_t first = next_code_point(raw, pos);
  RuleKind kind = RuleKind::none;
  switch (first) {
    case U'─': case U'━': case U'═': case U'▔': kind = RuleKind::solid; break;
    case U'╌': case U'╍': case U'┄': case U'┅': case U'┈': case U'┉': kind = RuleKind::dashed; break;
    default: return RuleKind::none;
  }
  const std::size_t width = pos;
  std::string_view rest = raw.substr(pos);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  if (rest.size() < 2 * width || rest.size() % width != 0) return RuleKind::none;
  for (std::size_t at = 0; at < rest.size(); at += width)
    if (rest.compare(at, width, raw.substr(0, width)) != 0) return RuleKind::none;
  return kind;
}

struct FrameTop {
  std::optional<std::size_t> top;  // the outermost top found
  bool sure = false;               // and the frame is whole from it down to the last choice
};

// The menu's frame top above its question: the outermost one on the screen, so that a frame the
// command draws inside the menu (after a carriage return, say) never hides what stands above it.
// A box: the highest top corner in the question's column anywhere above it; the frame is whole
// when the box's vertical bar runs from there to the question without a break. A rule: the
// highest solid rule that starts a line anywhere above the question; the frame is whole when every
// line between is indented or a rule of the frame.
FrameTop find_frame_top(const std::vector<std::string>& lines, std::size_t question, std::size_t last) {
  const auto [q_char, q_column] = first_visible(lines[question]);
  if (is_vertical_bar(q_char)) {
    for (std::size_t i = question + 1; i <= last; ++i)
      if (first_visible(lines[i]) != std::pair{q_char, q_column}) return {};
    std::optional<std::size_t> top;
    for (std::size_t i = question; i-- > 0;) {
      const auto [c, column] = first_visible(lines[i]);
      if (column == q_column && is_top_corner(c)) top = i;
    }
    if (!top) return {};
    bool whole = true;
    for (std::size_t i = *top + 1; i < question && whole; ++i) {
      const auto [c, column] = first_visible(lines[i]);
      whole = column == q_column && (c == q_char || is_top_corner(c));
    }
    return {top, whole};
  }
  for (std::size_t i = question + 1; i <= last; ++i) {
    const auto [c, column] = first_visible(lines[i]);
    if (c != 0 && column == 0) return {};
  }
  std::optional<std::size_t> top;
  for (std::size_t i = question; i-- > 0;)
    if (rule_kind(lines[i]) == RuleKind::solid) top = i;
  if (!top) return {};
  bool whole = true;
  for (std::size_t i = *top + 1; i < question && whole; ++i) {
    const auto [c, column] = first_visible(lines[i]);
    whole = c == 0 || column > 0 || rule_kind(lines[i]) != RuleKind::none;
  }
  return {top, whole};
}

constexpr std::size_t kMaxWrappedLabelLines = 4;

// Whether a line below a choice carries the rest of its label, wrapped by the program: indented
// at least as far as the choice's key, and not an input line.
bool continues_choice(const ScreenRow& row, std::size_t key_column) {
  if (row.cleaned.empty()) return true;
  if (row.cleaned.starts_with(">") || row.cleaned.starts_with("❯")) return false;
  return text_column(row.raw) >= key_column;
}

// The column of a choice line's key.
std::size_t key_column(const ScreenRow& row) { return text_column(row.raw); }

}  // namespace

bool is_hint_line(std::string_view cleaned) {
  static constexpr std::array<std::string_view, 2> kStarts = {"esc ", "press "};
  static constexpr std::array<std::string_view, 7> kKeys = {"esc to ", "enter to ", "tab to ", "shift+tab",
                                                            "ctrl+",   "↑/↓",       " to cancel"};
  // A hint is a short line. The bottom line of every screen is tested, so the letters are folded
  // (the hints are ASCII) into a buffer on the stack: no copy on the heap, no Unicode folding.
  constexpr std::size_t kLongest = 160;
  std::string_view text = trim_white_space(cleaned);
  if (text.size() > kLongest) return false;
  std::array<char, kLongest> buffer;
  for (std::size_t i = 0; i < text.size(); ++i)
    buffer[i] = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
  std::string_view lower(buffer.data(), text.size());
  for (auto s : kStarts)
    if (lower.starts_with(s)) return true;
  return std::ranges::any_of(kKeys, [&](auto k) { return contains(lower, k); });
}

namespace {

struct MenuTitle {
  std::string summary;  // the tool and what it acts on, in the policies' form: Bash(npm test)
  bool asks = false;    // "Ask · <topic>": a question to the user
};

std::string_view text_of(std::string_view raw) { return trim_white_space(clean_screen_line(raw)); }

// The menu's title, the first line under its frame's top, and what it names: for a command, the
// first line of the command block (between dashed rules when the menu draws them, else the first
// line under the title); for a file, the line under the title; for a fetch, the address.
MenuTitle read_title(const std::vector<std::string>& lines, std::size_t top, std::size_t question) {
  std::size_t at = top + 1;
  while (at < question && text_of(lines[at]).empty()) ++at;
  if (at >= question) return {};
  const std::string_view title = text_of(lines[at]);
  MenuTitle out;
  if (title.starts_with("Ask ·")) {
    out.asks = true;
    return out;
  }
  enum class Names { command, file, address };
  std::string_view tool;
  Names names = Names::command;
  if (title == "Bash command") {
    tool = "Bash";
  } else if (title == "Edit file") {
    tool = "Edit", names = Names::file;
  } else if (title == "Create file") {
    tool = "Write", names = Names::file;
  } else if (title == "Fetch") {
    tool = "WebFetch", names = Names::address;
  } else {
    return out;
  }
  std::size_t from = at + 1;
  if (names != Names::file) {
    for (std::size_t k = at + 1; k < question; ++k)
      if (rule_kind(lines[k]) == RuleKind::dashed) {
        from = k + 1;
        break;
      }
  }
  std::string_view named;
  for (std::size_t k = from; k < question && named.empty(); ++k)
    if (rule_kind(lines[k]) == RuleKind::none) named = text_of(lines[k]);
  if (names == Names::address && named.starts_with("url: ")) named.remove_prefix(5);
  if (named.empty()) return out;
  out.summary.append(tool).append("(").append(named).append(")");
  return out;
}

// A line that starts with the program's input marker at column 0 (or right inside a box's bar)
// and is no choice.
bool is_input_line(std::string_view raw) {
  if (raw.starts_with("│ ")) raw.remove_prefix(std::string_view("│ ").size());
  return (raw.starts_with("❯") || raw.starts_with(">")) && !parse_choice_view(clean_screen_line(raw));
}

// The top or the bottom edge of the input prompt's frame: a rule from column 0, or a box's edge.
bool is_input_edge(std::string_view raw, bool top) {
  if (rule_kind(raw) == RuleKind::solid) return true;
  return top ? raw.starts_with("╭") || raw.starts_with("┌") : raw.starts_with("╰") || raw.starts_with("└");
}

// What a screen without a menu shows at its end: the program's input prompt (between two rules,
// or alone on the last line), or a dialog whose choices have no keys (one marked "❯" and indented,
// another beside it at the same column, and a key hint under them), which waits on the user.
Detection without_menu(const std::vector<std::string>& lines, bool error) {
  Detection out{std::nullopt, error ? AgentState::error : AgentState::working, false};
  std::size_t end = lines.size();
  while (end > 0 && trim_white_space(lines[end - 1]).empty()) --end;
  if (end == 0) return out;
  const std::size_t last = end - 1;
  constexpr std::size_t kReach = 8;
  const std::size_t reach = last > kReach ? last - kReach : 0;
  if (is_input_line(lines[last])) {
    out.input_ready = true;
    return out;
  }
  for (std::size_t p = last; p > reach && p > 0; --p) {
    if (!is_input_line(lines[p]) || !is_input_edge(lines[p - 1], true)) continue;
    for (std::size_t below = p + 1; below <= last; ++below)
      if (is_input_edge(lines[below], false)) {
        out.input_ready = true;
        return out;
      }
  }
  if (!is_hint_line(text_of(lines[last]))) return out;
  for (std::size_t m = last; m-- > reach;) {
    const auto [c, column] = first_visible(lines[m]);
    if (c != U'❯' || column == 0 || parse_choice_view(clean_screen_line(lines[m]))) continue;
    const std::size_t label_column = text_column(lines[m]);
    auto beside = [&](std::size_t k) {
      return !text_of(lines[k]).empty() && text_column(lines[k]) == label_column && !is_hint_line(text_of(lines[k]));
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
  bool error = false;  // a row shows an error
};

void read_window(const std::vector<std::string>& lines, Window& window) {
  window.start = lines.size() > kWindowLines ? lines.size() - kWindowLines : 0;
  window.size = lines.size() - window.start;
  for (std::size_t i = 0; i < window.size; ++i) {
    ScreenRow& row = window.rows[i];
    row.raw = lines[window.start + i];
    row.cleaned = clean_screen_line(row.raw);
    if (!window.error && is_error_line(row.cleaned)) window.error = true;
    row.choice = parse_choice_view(row.cleaned);
  }
}

// Where a menu stands in the window.
struct MenuRows {
  std::size_t question = 0;
  std::vector<std::size_t> choices;  // the rows of the choices, top to bottom
  std::size_t tail_end = 0;          // one past the last line of the last choice's label
  bool hidden_lines = false;         // the mark of lines scrolled out of sight stands under the choices
  bool labels_sure = true;           // every line between two choices carries the upper one's label
};

// The end of the menu: one past its last non-blank line that is a choice, or neither a hint nor
// the mark of lines scrolled out of sight (which is noted); 0 when there is none.
std::size_t find_menu_end(const Window& window, MenuRows& menu) {
  std::size_t end = window.size;
  while (end > 0) {
    const ScreenRow& row = window.rows[end - 1];
    if (!row.cleaned.empty() && (row.choice || !is_hint_line(row.cleaned))) {
      if (row.choice || !is_hidden_lines_mark(row.cleaned)) break;
      menu.hidden_lines = true;
    }
    --end;
  }
  return end;
}

// The last choice: at most kMaxWrappedLabelLines above the end, every line under it down to the
// end the rest of its label.
std::optional<std::size_t> find_last_choice(const Window& window, std::size_t end) {
  std::size_t last = end - 1;
  while (last > 0 && !window.rows[last].choice && !window.rows[last].cleaned.empty() &&
         end - last <= kMaxWrappedLabelLines)
    --last;
  if (!window.rows[last].choice) return std::nullopt;
  for (std::size_t i = last + 1; i < end; ++i)
    if (window.rows[i].cleaned.empty() || !continues_choice(window.rows[i], key_column(window.rows[last])))
      return std::nullopt;
  return last;
}

// Up from the last choice: the choices and their wrapped labels, then the question within
// kQuestionReach lines of the highest choice. Whether a question and two choices at least were met.
bool find_choices_and_question(const Window& window, std::size_t last, MenuRows& menu) {
  menu.choices.push_back(last);
  std::size_t below = last;  // the choice under the lines being passed
  std::size_t passed = 0;    // lines passed since the last choice met
  bool passed_blank = false;
  bool found_question = false;
  for (std::size_t i = last; i-- > 0;) {
    const ScreenRow& row = window.rows[i];
    if (row.choice) {
      if (passed_blank) break;  // a numbered list standing apart above: no choice of this menu
      for (std::size_t k = i + 1; k < below; ++k)
        if (!continues_choice(window.rows[k], key_column(row))) menu.labels_sure = false;
      menu.choices.push_back(i);
      below = i;
      passed = 0;
      continue;
    }
    if (is_question(row.cleaned)) {
      menu.question = i;
      found_question = true;
      break;
    }
    passed_blank = passed_blank || row.cleaned.empty();
    if (++passed >= kQuestionReach) break;
  }
  std::reverse(menu.choices.begin(), menu.choices.end());
  return found_question && menu.choices.size() >= 2;
}

std::optional<MenuRows> find_menu_rows(const Window& window) {
  MenuRows menu;
  menu.tail_end = find_menu_end(window, menu);
  if (menu.tail_end == 0) return std::nullopt;
  const std::optional<std::size_t> last = find_last_choice(window, menu.tail_end);
  if (!last || !find_choices_and_question(window, *last, menu)) return std::nullopt;
  return menu;
}

// The choices, each label joined with its wrapped lines, and the default (the marked one).
// Whether their keys are 1, 2, ... in order.
bool read_choices(const Window& window, const MenuRows& menu, DetectedPrompt& prompt) {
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
      label += ' ';
      label += more;
    }
    if (choice.key != std::to_string(c + 1)) in_order = false;
    if (choice.marked) prompt.default_index = prompt.choices.size();
    ChoiceKind kind = choice_kind_of_label(label);
    prompt.choices.push_back({std::string(choice.key), std::move(label), kind});
  }
  return in_order;
}

// The question, and the action: the first line between the question and the choices, else the
// question itself. Whether such a line names the action.
bool read_question(const Window& window, const MenuRows& menu, DetectedPrompt& prompt) {
  prompt.prompt_excerpt = std::string(trim_white_space(window.rows[menu.question].cleaned));
  prompt.action_summary = prompt.prompt_excerpt;
  for (std::size_t i = menu.question + 1; i < menu.choices.front(); ++i) {
    std::string_view t = trim_white_space(window.rows[i].cleaned);
    if (!t.empty()) {
      prompt.action_summary = std::string(t);
      return true;
    }
  }
  return false;
}

// The menu's lines from the screen line block_from down to the last choice's label, rules and
// blanks left out, choices as "key. label"; those above the question also make its context.
void read_menu_lines(const std::vector<std::string>& lines, const Window& window, const MenuRows& menu,
                     std::size_t block_from, DetectedPrompt& prompt) {
  const std::size_t start = window.start;
  const std::size_t q = start + menu.question;
  const std::size_t first = menu.choices.front();
  prompt.menu_lines.reserve(start + menu.tail_end - block_from);
  for (std::size_t i = block_from; i < start + menu.tail_end; ++i) {
    const bool in_window = i >= start;
    if (!in_window && rule_kind(lines[i]) != RuleKind::none) continue;
    std::string_view cleaned = in_window ? window.rows[i - start].cleaned : clean_screen_line(lines[i]);
    std::string_view text = trim_white_space(cleaned);
    if (text.empty() || (in_window && rule_kind(window.rows[i - start].raw) != RuleKind::none)) continue;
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

bool has_yes_or_no(const std::vector<PromptChoice>& choices) {
  return std::ranges::any_of(choices, [](const PromptChoice& c) {
    return c.kind == ChoiceKind::approve || c.kind == ChoiceKind::approve_always || c.kind == ChoiceKind::reject;
  });
}

}  // namespace

// A menu is the run of choices 1, 2, ... that ends what the screen shows (below its last choice
// only the rest of that choice's label, blank lines, the frame's bottom and key hints), the
// question right above the run (or above the action lines between them), and the frame around
// both. Lines above the question are never choices; an input line under a numbered list makes
// it no menu. A menu whose frame or keys leave its extent in doubt is still a menu, marked so.
Detection ClaudePromptDetector::detect(const std::vector<std::string>& lines) const {
  Window window;
  read_window(lines, window);
  const std::optional<MenuRows> menu = find_menu_rows(window);
  if (!menu) return without_menu(lines, window.error);

  DetectedPrompt prompt;
  const bool keys_in_order = read_choices(window, *menu, prompt);
  const bool action_line = read_question(window, *menu, prompt);
  prompt.signature_id = std::string(kClaudeSignatureId);

  // The frame: found on the whole screen, however far above the question its top stands. What is
  // judged runs from the outermost top down; without one, from the window's first line, or from
  // the screen's first line when the menu scrolled its own top out of sight (any top seen on
  // screen then stands inside its command).
  const std::size_t q = window.start + menu->question;
  const FrameTop frame = find_frame_top(lines, q, window.start + menu->tail_end - 1);
  const bool sure = menu->labels_sure && keys_in_order;
  prompt.extent_sure = sure && frame.sure && !menu->hidden_lines;
  prompt.choices_sure = sure && (frame.sure || menu->hidden_lines);
  const std::size_t block_from = menu->hidden_lines ? 0 : frame.top ? *frame.top + 1 : window.start;
  read_menu_lines(lines, window, *menu, block_from, prompt);

  const MenuTitle title = frame.top ? read_title(lines, *frame.top, q) : MenuTitle{};
  if (!action_line && !title.summary.empty()) prompt.action_summary = title.summary;
  prompt.question = title.asks || !has_yes_or_no(prompt.choices);
  const AgentState state = prompt.question ? AgentState::waiting_input : AgentState::waiting_confirmation;
  return {std::move(prompt), state, false};
}

const PromptDetector& detector_for_provider(std::string_view provider) {
  static const ClaudePromptDetector claude;
  static const NullPromptDetector null_detector;
  if (provider == "claude") return claude;
  return null_detector;
}

}  // namespace varnolt
