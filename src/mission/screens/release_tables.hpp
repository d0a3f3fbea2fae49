// The words and marks each release of the claude program draws its dialogs with, one table per
// run of recorded releases that draw alike, and the choice of a table for a session from the
// version its program reports: the table of the nearest recorded release. The detector reads only
// these tables; what a table's recordings hold is also what a dialog must look like to be answered
// automatically (dialog_shape.hpp).
#pragma once

#include <array>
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
std::string version_name(ClaudeVersion version);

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

namespace release_words {
// What most releases share; a table names its own where its releases differ.
inline constexpr std::array<std::string_view, 2> kSelectionMarks = {"❯", ">"};
inline constexpr std::array<char32_t, 4> kTopCorners = {U'╭', U'┌', U'┏', U'╔'};
inline constexpr std::array<char32_t, 4> kBottomCorners = {U'╰', U'└', U'┗', U'╚'};
inline constexpr std::array<char32_t, 8> kOtherCorners = {U'╮', U'┐', U'┓', U'╗', U'╯', U'┘', U'┛', U'╝'};
inline constexpr std::array<char32_t, 5> kTees = {U'├', U'┤', U'┬', U'┴', U'┼'};
inline constexpr std::array<char32_t, 3> kSideBars = {U'│', U'┃', U'║'};
inline constexpr std::array<char32_t, 4> kSolidRules = {U'─', U'━', U'═', U'▔'};
inline constexpr std::array<char32_t, 6> kDashedRules = {U'╌', U'╍', U'┄', U'┅', U'┈', U'┉'};
inline constexpr std::array<std::string_view, 2> kToolCallMarks = {"●", "⏺"};
inline constexpr std::array<ToolTitle, 4> kToolTitles = {{{"Bash command", "Bash", NamedBy::command},
                                                          {"Edit file", "Edit", NamedBy::file},
                                                          {"Create file", "Write", NamedBy::file},
                                                          {"Fetch", "WebFetch", NamedBy::address}}};
inline constexpr std::array<std::string_view, 4> kPermissionQuestions = {
    "do you want to proceed?", "do you want to make this edit to", "do you want to create",
    "do you want to allow claude to fetch this content?"};
inline constexpr std::array<std::string_view, 3> kPlanPhrases = {"exit plan mode?", "ready to code?",
                                                                 "would you like to proceed?"};
inline constexpr std::array<std::string_view, 4> kTrustPhrases = {"do you trust the files in this folder",
                                                                  "trust the files in this folder",
                                                                  "quick safety check", "i trust this folder"};
inline constexpr std::array<std::string_view, 2> kQuestionTitles = {"☐ ", "ask · "};
inline constexpr std::array<std::string_view, 1> kOneTimeYes = {"yes"};
inline constexpr std::array<std::string_view, 9> kGrantPhrases = {
    "don't ask again",   "don’t ask again", "dont ask again", "always allow",          "allow all edits",
    "auto-accept edits", "switch to",       "this session",   "manually approve edits"};
inline constexpr std::array<std::string_view, 2> kHintStarts = {"esc ", "press "};
inline constexpr std::array<std::string_view, 8> kHintParts = {"esc to ", "enter to ", "tab to ",    "shift+tab",
                                                               "ctrl+",   "↑/↓",       " to cancel", "arrow keys"};
inline constexpr std::array<std::string_view, 1> kActivity = {"esc to interrupt"};
inline constexpr std::array<std::string_view, 2> kRememberLeads = {"don't ask again for", "don’t ask again for"};
// A boxed input's bar and one blank (1.0.100 draws "│ > " with no-break spaces).
inline constexpr std::array<std::string_view, 2> kInputBars = {"│ ", "│\u00A0"};
inline constexpr std::array<std::string_view, 2> kInputTops = {"╭", "┌"};
inline constexpr std::array<std::string_view, 2> kInputBottoms = {"╰", "└"};
}  // namespace release_words

struct ClaudeWords {
  std::string_view name;  // the recorded releases it reads, "2.1.331-2.1.349"
  // The releases whose recordings it was checked against, oldest first: a release is read by the
  // table of the nearest one.
  std::span<const ClaudeVersion> recorded;
  // The mark of the selected choice (and of the input line), each spelling.
  std::span<const std::string_view> selection_marks = release_words::kSelectionMarks;
  // Characters a dialog's box and rules are drawn with: box corners, tees, side bars, solid and
  // dashed rules. Every one of them but the dashed rules (a command block's edges, kept on its
  // lines) and the rules outside the box-drawing block is stripped from the ends of every line.
  std::span<const char32_t> top_corners = release_words::kTopCorners;
  std::span<const char32_t> bottom_corners = release_words::kBottomCorners;
  std::span<const char32_t> other_corners = release_words::kOtherCorners;
  std::span<const char32_t> tees = release_words::kTees;
  std::span<const char32_t> side_bars = release_words::kSideBars;
  std::span<const char32_t> solid_rules = release_words::kSolidRules;
  std::span<const char32_t> dashed_rules = release_words::kDashedRules;
  // The titles of the permission dialogs, the only ones ever answered automatically.
  std::span<const ToolTitle> tool_titles = release_words::kToolTitles;
  // The title holds what it names on its own line: "Edit file notes.txt".
  bool title_names_inline = false;
  // How many columns short of its frame's width the program breaks a long command line.
  std::size_t command_wrap_margin = 0;
  // Where the program breaks a command line at a blank, the blank starts the next line (else it
  // may as well be dropped: the older releases do either, by width).
  bool wrap_carries_blank = false;
  // The command layouts the release draws; a command drawn any other way is not told apart.
  unsigned command_layouts = 0;
  // The tool-call line the conversation shows above the dialog, "● Bash(npm test)": its marks.
  std::span<const std::string_view> tool_call_marks = release_words::kToolCallMarks;
  // Lower-case phrases. A permission dialog's question; a plan's exit; a folder's trust; the
  // title of a question to the user (at its start).
  std::span<const std::string_view> permission_questions = release_words::kPermissionQuestions;
  std::span<const std::string_view> plan_phrases = release_words::kPlanPhrases;
  std::span<const std::string_view> trust_phrases = release_words::kTrustPhrases;
  std::span<const std::string_view> question_titles = release_words::kQuestionTitles;
  // Lines between the title and the command that are never the command (tips, notes): their
  // lower-case starts.
  std::span<const std::string_view> command_notes = {};
  // Lower-case labels that approve this one action only; any other yes grants more.
  std::span<const std::string_view> one_time_yes = release_words::kOneTimeYes;
  // Lower-case phrases of the labels known to grant more than the one action (a yes of any
  // other wording grants more as well).
  std::span<const std::string_view> grant_phrases = release_words::kGrantPhrases;
  // Lower-case starts and parts of the key hints under a menu.
  std::span<const std::string_view> hint_starts = release_words::kHintStarts;
  std::span<const std::string_view> hint_parts = release_words::kHintParts;
  // Lower-case parts of the activity line the program shows while it works.
  std::span<const std::string_view> activity = release_words::kActivity;
  // What a remember label says before the command words it names ("don't ask again for").
  std::span<const std::string_view> remember_leads = release_words::kRememberLeads;
  // The program's input line: inside a box's bar ("│ "), between a box's top and bottom edges.
  std::span<const std::string_view> input_bars = release_words::kInputBars;
  std::span<const std::string_view> input_tops = release_words::kInputTops;
  std::span<const std::string_view> input_bottoms = release_words::kInputBottoms;

  // The whole shape of the permission dialogs the recordings hold, their variable parts written
  // "{}" (any text): each permission question, choice label, note between the title and the
  // question (joined over the lines it is wrapped on), line naming what a dialog acts on when it
  // is the program's own words, and key hint. A dialog with any other line is not answered.
  std::span<const std::string_view> question_shapes = {};
  std::span<const std::string_view> label_shapes = {};
  std::span<const std::string_view> note_shapes = {};
  std::span<const std::string_view> hint_shapes = {};
};

// Every table, oldest first.
std::span<const ClaudeWords* const> claude_word_tables();
const ClaudeWords& newest_claude_words();
// The table of the recorded release nearest the version: the newest table for a newer release,
// the oldest for an older one.
const ClaudeWords& claude_words_for(ClaudeVersion version);

// Whether the character is one the tables draw a frame with (a blank included): what is stripped
// from both ends of a screen line.
bool is_frame_char(char32_t c);

}  // namespace varnolt
