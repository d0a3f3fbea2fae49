// Whether a permission dialog is drawn as its release's recordings draw it: every line the program
// writes in it, from below its frame's top to its key hint, is one of the table's shapes. The
// lines the agent wrote (the command, the file and its changes, the description) are left to the
// readers of what the dialog names.
#include <algorithm>

#include "mission/screens/reader.hpp"

namespace varnolt::screens {
namespace {

// Whether the text is the shape: its literal parts in order, each "{}" any text (none
// included), each "{w}" one word (a run of characters without a blank).
bool matches_shape(std::string_view shape, std::string_view text) {
  const std::size_t slot = shape.find('{');
  if (slot == std::string_view::npos) return shape == text;
  if (!text.starts_with(shape.substr(0, slot))) return false;
  text.remove_prefix(slot);
  shape.remove_prefix(slot);
  if (shape.starts_with("{w}")) {
    shape.remove_prefix(3);
    for (std::size_t word = 1; word <= text.size() && text[word - 1] != ' '; ++word)
      if (matches_shape(shape, text.substr(word))) return true;
    return false;
  }
  if (!shape.starts_with("{}")) return false;
  shape.remove_prefix(2);
  for (std::size_t at = 0; at <= text.size(); ++at)
    if (matches_shape(shape, text.substr(at))) return true;
  return false;
}

bool matches_any(std::span<const std::string_view> shapes, std::string_view text) {
  const std::string plain = one_blank(text);
  return std::ranges::any_of(shapes, [&](std::string_view shape) { return matches_shape(shape, plain); });
}

}  // namespace

bool dialog_shape_known(const Reader& r, const std::vector<std::string>& lines, std::size_t title, std::size_t question,
                        const std::vector<std::size_t>& content, const Window& window, const MenuRows& menu,
                        const DetectedPrompt& prompt) {
  const ClaudeWords& w = r.w;
  if (lines_between_question_and_choices(window, menu)) return false;
  bool known = true;
  // The notes: each run of lines between two blanks, rules or lines of the agent's, its side bar
  // taken off and its lines joined as the program wrapped them.
  std::string note;
  auto end_note = [&] {
    if (!note.empty()) known = matches_any(w.note_shapes, note) && known;
    note.clear();
  };
  for (std::size_t i = title + 1; i < question; ++i) {
    std::string_view text = text_of(lines[i]);
    if (text.empty() || std::ranges::find(content, i) != content.end() ||
        r.rule_kind(lines[i]) != Reader::RuleKind::none) {
      end_note();
      continue;
    }
    std::size_t pos = 0;
    if (r.is_bar(next_code_point(text, pos))) text = trim_white_space(text.substr(pos));
    if (!note.empty()) note += ' ';
    note += text;
  }
  end_note();
  known = matches_any(w.question_shapes, prompt.prompt_excerpt) && known;
  for (const PromptChoice& choice : prompt.choices) known = matches_any(w.label_shapes, choice.label) && known;
  for (std::size_t i = menu.tail_end; i < window.size; ++i)
    if (!window.rows[i].cleaned.empty()) known = matches_any(w.hint_shapes, window.rows[i].cleaned) && known;
  return known;
}

}  // namespace varnolt::screens
