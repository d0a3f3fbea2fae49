// The claude detector put together from its steps (screens/): the window at the screen's end, the
// menu in it, the dialog's frame and kind, what a permission names, and the dialog's shape.
#include "mission/detect.hpp"

#include <algorithm>

#include "mission/input_prompt.hpp"
#include "mission/screens/reader.hpp"
#include "mission/text.hpp"

namespace varnolt {

using mission::trim_white_space;
using namespace screens;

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
  const std::optional<MenuRows> menu = find_menu(r, window);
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
    NamedRead named = read_named(r, lines, frame, *title, q, *dialog.tool, dialog.title_rest, prompt.prompt_excerpt);
    prompt.command = std::move(named.named);
    // A line cut short on screen ("git pu…") shows only part of the command.
    if (std::string_view(prompt.command).find("…\n") != std::string_view::npos || prompt.command.ends_with("…"))
      prompt.command.clear();
    // A line between the question and the choices, or a remember label naming words the command
    // does not hold, is nothing the release draws: what the block shows is not known to be what
    // is approved.
    if (lines_between_question_and_choices(window, *menu) ||
        (dialog.tool->names == NamedBy::command && labels_name_another_command(*words_, prompt)))
      prompt.command.clear();
    if (!prompt.command.empty() && !named.unresolved.empty()) {
      prompt.command_unresolved = std::move(named.unresolved);
      prompt.command_other = std::move(named.other);
    }
    prompt.dialog_known =
        prompt.extent_sure && dialog_shape_known(r, lines, *title, q, named.content_lines, window, *menu, prompt);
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
  if (!version) return {detectors.back(), false, std::string(newest_claude_words().name)};
  const auto tables = claude_word_tables();
  const auto at = static_cast<std::size_t>(std::ranges::find(tables, &claude_words_for(*version)) - tables.begin());
  return {detectors[at], true, version_name(*version)};
}

}  // namespace varnolt
