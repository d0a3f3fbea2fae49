/*
 * Holds the words and drawing characters expected on screen for each range of Claude releases, and
 * picks the table for a version. parse_claude_version turns version text into three numbers, and
 * claude_words_for finds the table whose range holds them. The tables are constants built on
 * shared lists, so a change to one list reaches each table that names it. A table is filled by
 * position: its values must follow the member order of ClaudeWords.
 */
#include "mission/claude_words.hpp"

#include <array>
#include <charconv>

namespace varnolt {
namespace {

// Words every release shares; a table names its own where its release differs.
constexpr std::array<std::string_view, 2> kSelectionMarks = {"❯", ">"};
// Code points, not UTF-8 text: each of these characters takes three bytes in UTF-8, so a line has
// to be decoded before it is compared with them.
constexpr std::array<char32_t, 4> kTopCorners = {U'╭', U'┌', U'┏', U'╔'};
constexpr std::array<char32_t, 3> kSideBars = {U'│', U'┃', U'║'};
// The last one is a block element, outside Unicode's box-drawing range, so a test on that range
// alone would miss it.
constexpr std::array<char32_t, 4> kSolidRules = {U'─', U'━', U'═', U'▔'};
// Shares no character with kSolidRules, so a single character is enough to tell a dashed rule from
// a solid one.
constexpr std::array<char32_t, 6> kDashedRules = {U'╌', U'╍', U'┄', U'┅', U'┈', U'┉'};
// Two distinct code points that look much alike; a comparison with one does not match the other.
constexpr std::array<std::string_view, 2> kToolCallMarks = {"●", "⏺"};

// Ties a dialog's title to the tool's name and to what identifies the request: "Create file", for
// example, stands for the tool Write and goes by its file.
constexpr std::array<ToolTitle, 4> kToolTitles = {{{"Bash command", "Bash", NamedBy::command},
                                                   {"Edit file", "Edit", NamedBy::file},
                                                   {"Create file", "Write", NamedBy::file},
                                                   {"Fetch", "WebFetch", NamedBy::address}}};

// Two entries stop short of the question's end: a file's name follows "do you want to make this
// edit to", so comparing a whole line for equality would not find it.
constexpr std::array<std::string_view, 4> kPermissionQuestions = {
    "do you want to proceed?", "do you want to make this edit to", "do you want to create",
    "do you want to allow claude to fetch this content?"};
constexpr std::array<std::string_view, 3> kPlanPhrases = {"exit plan mode?", "ready to code?",
                                                          "would you like to proceed?"};
constexpr std::array<std::string_view, 4> kTrustPhrases = {"do you trust the files in this folder",
                                                           "trust the files in this folder", "quick safety check",
                                                           "i trust this folder"};
// The trailing space is part of each entry; trimming either the list or the start of a title down
// to the bare mark would change what matches.
constexpr std::array<std::string_view, 2> kQuestionTitles = {"☐ ", "ask · "};
// For the tables without notes, kRelease1_0 and kRelease2_0; the 2.1 tables put kCommandNotes in
// the same position.
constexpr std::array<std::string_view, 0> kNoNotes = {};
constexpr std::array<std::string_view, 4> kCommandNotes = {"this command requires approval", "contains shell syntax",
                                                           "tip:", "※ tip"};

constexpr std::array<std::string_view, 1> kOneTimeYes = {"yes"};
// The first three entries are one phrase with a straight apostrophe, a curly one and none: they
// differ byte for byte, so each needs its own entry.
constexpr std::array<std::string_view, 9> kGrantPhrases = {
    "don't ask again",   "don’t ask again", "dont ask again", "always allow",          "allow all edits",
    "auto-accept edits", "switch to",       "this session",   "manually approve edits"};

constexpr std::array<std::string_view, 2> kHintStarts = {"esc ", "press "};
constexpr std::array<std::string_view, 8> kHintParts = {"esc to ", "enter to ", "tab to ",    "shift+tab",
                                                        "ctrl+",   "↑/↓",       " to cancel", "arrow keys"};
// This text also begins with "esc " from kHintStarts and contains "esc to " from kHintParts, so
// the hint lists alone cannot tell a running activity from a key hint.
constexpr std::array<std::string_view, 1> kActivity = {"esc to interrupt"};

// Rounded boxes around every dialog, boxes inside them for a diff or a plan, the command
// indented under its title with its description last.
constexpr ClaudeWords kRelease1_0 = {"1.0.128",
                                     {1, 0, 128},
                                     {1, 99, 999},
                                     kSelectionMarks,
                                     kTopCorners,
                                     kSideBars,
                                     kSolidRules,
                                     kDashedRules,
                                     kToolTitles,
                                     false,
                                     0,
                                     kCommandIndented,
                                     kToolCallMarks,
                                     kPermissionQuestions,
                                     kPlanPhrases,
                                     kTrustPhrases,
                                     kQuestionTitles,
                                     kNoNotes,
                                     kOneTimeYes,
                                     kGrantPhrases,
                                     kHintStarts,
                                     kHintParts,
                                     kActivity};

// A rule across the screen above each dialog, the command indented under its title with its
// description last, the file on the title's line ("Edit file notes.txt"), the tool-call line
// above the dialog; Bash menus without a "No" (Esc refuses).
constexpr ClaudeWords kRelease2_0 = {"2.0.77",
                                     {2, 0, 0},
                                     {2, 0, 999},
                                     kSelectionMarks,
                                     kTopCorners,
                                     kSideBars,
                                     kSolidRules,
                                     kDashedRules,
                                     kToolTitles,
                                     true,
                                     2,
                                     kCommandIndented,
                                     kToolCallMarks,
                                     kPermissionQuestions,
                                     kPlanPhrases,
                                     kTrustPhrases,
                                     kQuestionTitles,
                                     kNoNotes,
                                     kOneTimeYes,
                                     kGrantPhrases,
                                     kHintStarts,
                                     kHintParts,
                                     kActivity};

// The command between dashed rules, tips and notes between the title and the command, a rule
// between a question's choices.
constexpr ClaudeWords kRelease2_1_250 = {"2.1.250-2.1.330",
                                         {2, 1, 0},
                                         {2, 1, 330},
                                         kSelectionMarks,
                                         kTopCorners,
                                         kSideBars,
                                         kSolidRules,
                                         kDashedRules,
                                         kToolTitles,
                                         false,
                                         0,
                                         kCommandIndented | kCommandBetweenRules,
                                         kToolCallMarks,
                                         kPermissionQuestions,
                                         kPlanPhrases,
                                         kTrustPhrases,
                                         kQuestionTitles,
                                         kCommandNotes,
                                         kOneTimeYes,
                                         kGrantPhrases,
                                         kHintStarts,
                                         kHintParts,
                                         kActivity};

// The command between dashed rules, a " │ " gutter on a command of several lines.
constexpr ClaudeWords kRelease2_1_348 = {"2.1.331-2.1.349",
                                         {2, 1, 331},
                                         {2, 1, 349},
                                         kSelectionMarks,
                                         kTopCorners,
                                         kSideBars,
                                         kSolidRules,
                                         kDashedRules,
                                         kToolTitles,
                                         false,
                                         1,
                                         kCommandBetweenRules | kCommandIndented,
                                         kToolCallMarks,
                                         kPermissionQuestions,
                                         kPlanPhrases,
                                         kTrustPhrases,
                                         kQuestionTitles,
                                         kCommandNotes,
                                         kOneTimeYes,
                                         kGrantPhrases,
                                         kHintStarts,
                                         kHintParts,
                                         kActivity};

// Oldest release first: newest_claude_words takes the last entry, so a table for a later release
// belongs at the end. The ranges do not overlap, so the order has no effect on claude_words_for.
constexpr std::array<const ClaudeWords*, 4> kTables = {&kRelease1_0, &kRelease2_0, &kRelease2_1_250, &kRelease2_1_348};

}  // namespace

// Reads exactly three numbers separated by dots, after skipping leading spaces, tabs and "v"
// characters. "v2.1.340 (x)" gives {2, 1, 340}, since a space may end the version; "2.1" fails for
// want of a second dot, and "2.1.340-rc" at the check after the loop.
std::optional<ClaudeVersion> parse_claude_version(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == 'v')) text.remove_prefix(1);
  std::array<int, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, parts[i]);
    // from_chars reports both a missing number and one too large for an int as an error. It does
    // accept a minus sign, hence the separate test for a negative part.
    if (error != std::errc() || next == text.data() || parts[i] < 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
    // A dot is required only between numbers; what follows the third is left in the text for the
    // check after the loop.
    if (i + 1 < parts.size()) {
      if (!text.starts_with('.')) return std::nullopt;
      text.remove_prefix(1);
    }
  }
  // A fourth number or a pre-release suffix is another program's version, not a release.
  if (!text.empty() && text.front() != ' ' && text.front() != '\n' && text.front() != '\r' && text.front() != '\t')
    return std::nullopt;
  return ClaudeVersion{parts[0], parts[1], parts[2]};
}

// The span points at a constant with static storage, so callers may keep it for the whole run.
std::span<const ClaudeWords* const> claude_word_tables() { return kTables; }

// Takes no version and checks no range: it is the last entry of kTables, which must therefore
// never be empty.
const ClaudeWords& newest_claude_words() { return *kTables.back(); }

// Both ends of a range belong to it: 2.1.330 gets the third table and 2.1.331 the fourth.
const ClaudeWords* claude_words_for(ClaudeVersion version) {
  for (const ClaudeWords* words : kTables)
    if (words->first <= version && version <= words->last) return words;
  // A version before the first range, between two ranges or after the last has no table: 1.0.127
  // and 2.1.350 both end here. Callers must test for null; newest_claude_words is not substituted.
  return nullptr;
}

}  // namespace varnolt
