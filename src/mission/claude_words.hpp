// The words and marks each release of the claude program draws its dialogs with, one table per
// range of releases, and the choice of a table for a session from the version its program
// reports. The detector reads only these tables: a new release is a new table and its recordings.
#pragma once

#include <compare>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace varnolt {

struct ClaudeVersion {
  int major = 0, minor = 0, patch = 0;
  auto operator<=>(const ClaudeVersion&) const = default;
};

// "2.1.348 (Claude Code)" or "2.1.348": the leading three numbers. None for anything else.
std::optional<ClaudeVersion> parse_claude_version(std::string_view version_text);

// How a release draws a Bash command under its title: between dashed rules ("╌╌╌"), or indented
// under the title with the tool's description as its last line. One bit each.
inline constexpr unsigned kCommandBetweenRules = 1;
inline constexpr unsigned kCommandIndented = 2;

// What a permission dialog's title names beneath it (or beside it, on the title's own line).
enum class NamedBy { command, file, address };

struct ToolTitle {
  std::string_view title;  // as drawn: "Bash command"
  std::string_view tool;   // as the policies name it: "Bash"
  NamedBy names;
};

struct ClaudeWords {
  std::string_view name;      // the range's name, "2.1.331-2.1.349"
  ClaudeVersion first, last;  // the releases it was checked against, both included
  // The mark of the selected choice (and of the input line), each spelling.
  std::span<const std::string_view> selection_marks;
  // Characters a dialog's box and rules are drawn with: box tops, side bars, solid and dashed
  // rules.
  std::span<const char32_t> top_corners;
  std::span<const char32_t> side_bars;
  std::span<const char32_t> solid_rules;
  std::span<const char32_t> dashed_rules;
  // The titles of the permission dialogs, the only ones ever answered automatically.
  std::span<const ToolTitle> tool_titles;
  // The title holds what it names on its own line: "Edit file notes.txt".
  bool title_names_inline = false;
  // How many columns short of its frame's width the program breaks a long command line (the
  // blank it broke at carried to the next line), or 0 (the blank kept at the line's end).
  std::size_t command_wrap_margin = 0;
  // The command layouts the release draws; a command drawn any other way is not told apart.
  unsigned command_layouts = 0;
  // The tool-call line the conversation shows above the dialog, "● Bash(npm test)": its marks.
  std::span<const std::string_view> tool_call_marks;
  // Lower-case phrases. A permission dialog's question; a plan's exit; a folder's trust; the
  // title of a question to the user (at its start).
  std::span<const std::string_view> permission_questions;
  std::span<const std::string_view> plan_phrases;
  std::span<const std::string_view> trust_phrases;
  std::span<const std::string_view> question_titles;
  // Lines between the title and the command that are never the command (tips, notes): their
  // lower-case starts.
  std::span<const std::string_view> command_notes;
  // Lower-case labels that approve this one action only; any other yes grants more.
  std::span<const std::string_view> one_time_yes;
  // Lower-case phrases of the labels known to grant more than the one action (a yes of any
  // other wording grants more as well).
  std::span<const std::string_view> grant_phrases;
  // Lower-case starts and parts of the key hints under a menu.
  std::span<const std::string_view> hint_starts;
  std::span<const std::string_view> hint_parts;
  // Lower-case parts of the activity line the program shows while it works.
  std::span<const std::string_view> activity;
};

// Every table, oldest range first.
std::span<const ClaudeWords* const> claude_word_tables();
const ClaudeWords& newest_claude_words();
// The table whose range holds the version, or none.
const ClaudeWords* claude_words_for(ClaudeVersion version);

}  // namespace varnolt
