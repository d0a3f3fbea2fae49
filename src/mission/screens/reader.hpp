// The steps the claude detector reads a screen with, shared by the files of this folder: the lines
// (cleaned of their frame), the window at the screen's end, the menu, the dialog's frame and kind,
// what a permission names, and whether the dialog is drawn as its release's recordings draw it.
// Also the entry points the tests read single lines with. Nothing outside mission control's
// detector includes this header.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mission/detect.hpp"
#include "mission/prompt.hpp"
#include "mission/screens/release_tables.hpp"
#include "mission/text.hpp"

namespace varnolt::screens {

using mission::contains;
using mission::lower_unicode;
using mission::next_code_point;
using mission::trim_white_space;

inline constexpr std::size_t kWindowLines = 16;
inline constexpr std::size_t kQuestionReach = 8;

// The text with each run of blanks, tabs and line breaks as one blank, trimmed: two drawings of
// the same words compare equal whatever the screen's width broke them at.
inline std::string one_blank(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : trim_white_space(text)) {
    const bool blank = c == ' ' || c == '\t' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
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

bool contains_any(std::string_view lower, std::span<const std::string_view> phrases);
bool starts_with_any(std::string_view lower, std::span<const std::string_view> phrases);

// A line that asks: one the release's dialogs ask with, or any text of 5 bytes or more ending in "?".
bool is_question(const ClaudeWords& words, std::string_view cleaned);
bool is_error_line(std::string_view cleaned);

// A line with white space and frame characters removed from both ends.
std::string_view clean_screen_line(std::string_view line);
// A line cleaned, then trimmed of any white space left at its ends.
std::string_view text_of(std::string_view raw);
std::size_t code_points(std::string_view text);
// The columns a line takes up to its last character that is neither a blank nor a frame
// character: one per code point.
std::size_t end_column(std::string_view raw);

// A choice line read in place: views into the screen's line, copied only for a menu's choices.
struct ChoiceView {
  std::string_view key;
  std::string_view label;
  bool marked = false;
};

// The byte length of the selection mark the text starts with, or 0.
std::size_t mark_at(std::span<const std::string_view> marks, std::string_view text);
std::optional<ChoiceView> parse_choice_view(std::span<const std::string_view> marks, std::string_view line);
bool is_one_of(std::span<const char32_t> set, char32_t c);
bool is_mark_char(std::span<const std::string_view> marks, char32_t c);

struct ParsedChoiceLine {
  std::string key;
  std::string label;
  bool marked = false;  // began with the default marker ❯ or >
};
// A choice line as the newest release's table reads it.
std::optional<ParsedChoiceLine> parse_choice_line(std::string_view line);

// The kind of a permission dialog's choice: only a one-time yes of the release approves; any
// other yes grants more; a label whose first word is "No" rejects.
ChoiceKind choice_kind_of_label(const ClaudeWords& words, std::string_view label);

// Whether a cleaned line is one of the key hints a menu shows below its choices ("Esc to
// cancel · Tab to amend").
bool is_hint_line(const ClaudeWords& words, std::string_view cleaned);

// Whether a cleaned line is the mark of a menu taller than the screen, standing under its last
// choice: "↑ 51 more lines".
bool is_hidden_lines_mark(std::string_view cleaned);

// Whether a question text is one of the menus' own phrasings that names nothing specific
// ("Do you want to proceed?", "Do you trust the files in this folder?" ...).
bool is_generic_question(std::string_view question);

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
    if (const std::size_t bar = mark_at(w.input_bars, raw)) raw.remove_prefix(bar);
    return mark_at(w.selection_marks, raw) > 0 && !choice(clean_screen_line(raw));
  }

  // The top or the bottom edge of the input prompt's frame: a rule from column 0, or a box's edge.
  bool is_input_edge(std::string_view raw, bool top) const {
    if (rule_kind(raw) == RuleKind::solid) return true;
    return mark_at(top ? w.input_tops : w.input_bottoms, raw) > 0;
  }

  bool shows_activity(std::string_view cleaned) const {
    if (cleaned.find("interrupt") == std::string_view::npos) return false;
    return with_ascii_lower(trim_white_space(cleaned),
                            [&](std::string_view lower) { return contains_any(lower, w.activity); });
  }
};

// The code point at which a line's text (after leading white space) begins, and its column.
std::pair<char32_t, std::size_t> first_visible(std::string_view raw);

// What a screen without a menu shows at its end: the program's input prompt, or a dialog whose
// choices have no keys.
Detection without_menu(const Reader& r, const std::vector<std::string>& lines, bool error, bool active);

// The last kWindowLines lines of the screen, each read once: where a menu is looked for.
struct Window {
  std::size_t start = 0;  // the screen line of the first row
  std::size_t size = 0;   // the rows in use
  std::array<ScreenRow, kWindowLines> rows;
  bool error = false;   // a row shows an error
  bool active = false;  // a row shows the program at work
};
void read_window(const Reader& r, const std::vector<std::string>& lines, Window& window);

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
// The menu that ends what the window shows, if any.
std::optional<MenuRows> find_menu(const Reader& r, const Window& window);

// The choices, each label joined with its wrapped lines, and the default (the marked one).
// Whether their keys are 1, 2, ... in order.
bool read_choices(const ClaudeWords& words, const Window& window, const MenuRows& menu, DetectedPrompt& prompt);
// The menu's lines from the screen line block_from down to the last choice's label.
void read_menu_lines(const Reader& r, const std::vector<std::string>& lines, const Window& window, const MenuRows& menu,
                     std::size_t block_from, DetectedPrompt& prompt);

struct Frame {
  std::optional<std::size_t> top;  // the screen line of the frame's top
  bool sure = false;               // the frame is whole from its top down to the last choice
  bool boxed = false;              // a box with side bars, rather than a rule across
  std::size_t width = 0;           // the columns of its top: how wide its lines may run
  // No top was met: the frame runs whole up to the screen's first line, its top scrolled out.
  bool scrolled = false;
};
Frame find_frame(const Reader& r, const std::vector<std::string>& lines, std::size_t question, std::size_t last,
                 const MenuRows& menu, std::size_t window_start);

// What the dialog is, from its title and its question, before any of its choices.
struct DialogRead {
  DialogKind kind = DialogKind::unknown;
  const ToolTitle* tool = nullptr;
  std::string_view title_rest;  // what the title's own line names after the title
};
DialogRead read_dialog(const ClaudeWords& w, const std::vector<std::string>& lines, std::optional<std::size_t> title,
                       std::size_t question);
// Whether the dialog holds a second dialog's question above its own: two menus on one screen.
bool holds_two_menus(const ClaudeWords& w, const std::vector<std::string>& lines, std::size_t from,
                     std::optional<std::size_t> title, std::size_t question);
bool lines_between_question_and_choices(const Window& window, const MenuRows& menu);

// What a permission dialog names, read by its content, and the screen lines that content takes
// (the block of the command or the file, a description), which the dialog's shape leaves to the
// agent. `command` is empty when it cannot be told apart from the rest of the dialog;
// `unresolved` says why the command's lines are in doubt (a row the screen may have wrapped, or
// a line break), empty when they are not.
struct NamedRead {
  std::string named;
  std::string unresolved;
  std::string other;  // the command with each doubtful break read the other way
  std::vector<std::size_t> content_lines;
};
NamedRead read_named(const Reader& r, const std::vector<std::string>& lines, const Frame& frame, std::size_t title,
                     std::size_t question, const ToolTitle& tool, std::string_view title_rest,
                     std::string_view question_text);

// Whether a remember label names a word the command does not hold.
bool labels_name_another_command(const ClaudeWords& words, const DetectedPrompt& prompt);

// Whether every line of the dialog, from below its frame's top down to its key hint, has a shape
// the table's recordings hold: its title, its question, each choice's label, each note and hint;
// the lines in `content` (what the agent wrote: the command, the file, the description) aside.
bool dialog_shape_known(const Reader& r, const std::vector<std::string>& lines, std::size_t title, std::size_t question,
                        const std::vector<std::size_t>& content, const Window& window, const MenuRows& menu,
                        const DetectedPrompt& prompt);

}  // namespace varnolt::screens
