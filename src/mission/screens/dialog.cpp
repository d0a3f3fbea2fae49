// The dialog around a menu: its frame, found however far above the question its top stands, and
// what the dialog is, from its title and its question.
#include <algorithm>

#include "mission/screens/reader.hpp"

namespace varnolt::screens {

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

}  // namespace varnolt::screens
