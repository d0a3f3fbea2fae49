#include "mission/screens/release_tables.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace varnolt {
namespace {

using namespace release_words;

constexpr std::array<std::string_view, 4> kCommandNotes = {"this command requires approval", "contains shell syntax",
                                                           "tip:", "※ tip"};

// The shapes of the dialogs each table's recordings hold ("{}" any text, "{w}" one word).
constexpr std::array<std::string_view, 4> kQuestions = {
    "Do you want to proceed?", "Do you want to make this edit to {}?", "Do you want to create {}?",
    "Do you want to allow Claude to fetch this content?"};
constexpr std::array<std::string_view, 1> kFetchNote = {"Claude wants to fetch content from {w}"};

constexpr std::array<std::string_view, 6> kLabels1_0 = {
    "Yes",
    "No, and tell Claude what to do differently (esc)",
    "Yes, allow all edits during this session (shift+tab)",
    "Yes, and don't ask again for {} commands in {w}",
    "Yes, and don't ask again for {} commands in",
    "Yes, and don't ask again for {w}",
};

constexpr std::array<std::string_view, 8> kLabels2_0 = {
    "Yes",
    "No, and tell Claude what to do differently (esc)",
    "Type here to tell Claude what to do differently",
    "Yes, allow all edits during this session (shift+tab)",
    "Yes, allow reading from {w} from this project",
    "Yes, and don't ask again for {} commands in {w}",
    "Yes, and don't ask again for {} commands in",
    "Yes, and don't ask again for {w}",
};
constexpr std::array<std::string_view, 1> kHints2_0 = {"Esc to cancel"};
// 2.0.0 draws a file's changes in a box of dashed lines.
constexpr std::array<char32_t, 4> kSideBars2_0 = {U'│', U'┃', U'║', U'╎'};

// 2.0.37 refuses with "Tell Claude what to do differently" and leaves with Esc.
constexpr std::array<std::string_view, 9> kLabels2_0_37 = {
    kLabels2_0[0], kLabels2_0[1], kLabels2_0[2],
    kLabels2_0[3], kLabels2_0[4], kLabels2_0[5],
    kLabels2_0[6], kLabels2_0[7], "Tell Claude what to do differently",
};
constexpr std::array<std::string_view, 2> kHints2_0_37 = {"Esc to exit", "Esc to cancel"};

// The labels of 2.1: the remember label of one command in either wording, access to a folder,
// the switches to another permission mode.
constexpr std::array<std::string_view, 8> kLabels2_1 = {
    "Yes",
    "No",
    "Yes, and always allow access to {w} from this project",
    "Yes, and don’t ask again for: {}",
    "Yes, and switch to accept edits (auto-approve file edits and common file commands) for this session (shift+tab)",
    "Yes, and switch to auto mode · auto mode handles these prompts for you",
    "Yes, and don't ask again for {} commands in {w}",
    "Yes, and don't ask again for {w}",
};
constexpr std::array<std::string_view, 10> kLabels2_1_250 = {
    kLabels2_1[0],
    kLabels2_1[1],
    kLabels2_1[2],
    kLabels2_1[3],
    kLabels2_1[4],
    kLabels2_1[5],
    kLabels2_1[6],
    kLabels2_1[7],
    "Yes, and don't ask again for {} commands in",
    "No, and tell Claude what to do differently (esc)",
};
constexpr std::array<std::string_view, 10> kLabels2_1_348 = {
    kLabels2_1[0],
    kLabels2_1[1],
    kLabels2_1[2],
    kLabels2_1[3],
    kLabels2_1[4],
    kLabels2_1[5],
    kLabels2_1[6],
    kLabels2_1[7],
    "Yes, and don't ask again for {} commands in",
    "No, and tell Claude what to do differently",
};

// The warnings 2.1 draws between a command and its question.
constexpr std::array<std::string_view, 6> kNotes2_1 = {
    "Parse error",
    "A command used as a file in this command can't be checked before it runs",
    "A file redirect in this command can't be checked before it runs",
    "Quoted text in this command can't be checked before it runs",
    "find with '-exec' executes commands or modifies files — cannot be auto-allowed by a Bash(find:*) prefix rule",
    "Claude wants to fetch content from {w}",
};
constexpr std::array<std::string_view, 11> kLabels2_1_100 = {
    kLabels2_1_250[0],
    kLabels2_1_250[1],
    kLabels2_1_250[2],
    kLabels2_1_250[3],
    kLabels2_1_250[4],
    kLabels2_1_250[5],
    kLabels2_1_250[6],
    kLabels2_1_250[7],
    kLabels2_1_250[8],
    kLabels2_1_250[9],
    "Yes, allow all edits during this session (shift+tab)",
};

constexpr std::array<std::string_view, 12> kNotes2_1_250 = {
    kNotes2_1[0],
    kNotes2_1[1],
    kNotes2_1[2],
    kNotes2_1[3],
    kNotes2_1[4],
    kNotes2_1[5],
    "Tip: auto mode handles these prompts for you — choose \"switch to auto mode\" below",
    "This command requires approval",
    "Contains process_substitution",
    "Contains shell syntax ({w}) that cannot be statically analyzed",
    "Contains {w}",
    "Tip: auto mode handles these prompts for you — choose{}",
};
constexpr std::array<std::string_view, 13> kNotes2_1_100 = {
    kNotes2_1_250[0],  kNotes2_1_250[1],  kNotes2_1_250[2],           kNotes2_1_250[3], kNotes2_1_250[4],
    kNotes2_1_250[5],  kNotes2_1_250[6],  kNotes2_1_250[7],           kNotes2_1_250[8], kNotes2_1_250[9],
    kNotes2_1_250[10], kNotes2_1_250[11], "Unhandled node type: {w}",
};
constexpr std::array<std::string_view, 7> kNotes2_1_348 = {
    kNotes2_1[0],
    kNotes2_1[1],
    kNotes2_1[2],
    kNotes2_1[3],
    kNotes2_1[4],
    kNotes2_1[5],
    "find with '-exec' can run commands or change or delete files, so a general rule for find doesn't cover it",
};
constexpr std::array<std::string_view, 2> kHints2_1_250 = {"Esc to cancel · Tab to amend",
                                                           "Esc to cancel · Tab to amend · ctrl+e to explain"};
constexpr std::array<std::string_view, 2> kHints2_1_348 = {"tab to amend · esc to cancel",
                                                           "enter to confirm · esc to cancel"};

constexpr std::array<ClaudeVersion, 2> kRecorded1_0 = {{{1, 0, 100}, {1, 0, 128}}};
constexpr std::array<ClaudeVersion, 3> kRecorded2_0 = {{{2, 0, 0}, {2, 0, 77}, {2, 1, 0}}};
constexpr std::array<ClaudeVersion, 1> kRecorded2_0_37 = {{{2, 0, 37}}};
constexpr std::array<ClaudeVersion, 2> kRecorded2_1_100 = {{{2, 1, 100}, {2, 1, 200}}};
constexpr std::array<ClaudeVersion, 4> kRecorded2_1_250 = {{{2, 1, 250}, {2, 1, 300}, {2, 1, 330}, {2, 1, 331}}};
constexpr std::array<ClaudeVersion, 4> kRecorded2_1_348 = {{{2, 1, 341}, {2, 1, 348}, {2, 1, 349}, {2, 1, 351}}};

// Rounded boxes around every dialog, boxes inside them for a diff or a plan, the command
// indented under its title with its description last.
constexpr ClaudeWords kRelease1_0 = {
    .name = "1.0.128",
    .recorded = kRecorded1_0,
    .command_layouts = kCommandIndented,
    .question_shapes = kQuestions,
    .label_shapes = kLabels1_0,
    .note_shapes = kFetchNote,
};

// A rule across the screen above each dialog, the command indented under its title with its
// description last, the file on the title's line ("Edit file notes.txt"), the tool-call line
// above the dialog; Bash menus without a "No" (Esc refuses).
constexpr ClaudeWords kRelease2_0 = {
    .name = "2.0.0-2.1.0",
    .recorded = kRecorded2_0,
    .side_bars = kSideBars2_0,
    .title_names_inline = true,
    .command_wrap_margin = 2,
    .command_layouts = kCommandIndented,
    .question_shapes = kQuestions,
    .label_shapes = kLabels2_0,
    .note_shapes = kFetchNote,
    .hint_shapes = kHints2_0,
};

// As 2.0.x but for its refusal and its hint.
constexpr ClaudeWords kRelease2_0_37 = {
    .name = "2.0.37",
    .recorded = kRecorded2_0_37,
    .side_bars = kSideBars2_0,
    .title_names_inline = true,
    .command_wrap_margin = 2,
    .command_layouts = kCommandIndented,
    .question_shapes = kQuestions,
    .label_shapes = kLabels2_0_37,
    .note_shapes = kFetchNote,
    .hint_shapes = kHints2_0_37,
};

// As 2.1.250 but for a file's "allow all edits" and the notes of a command it cannot read.
constexpr ClaudeWords kRelease2_1_100 = {
    .name = "2.1.100-2.1.200",
    .recorded = kRecorded2_1_100,
    .command_layouts = kCommandIndented | kCommandBetweenRules,
    .command_notes = kCommandNotes,
    .question_shapes = kQuestions,
    .label_shapes = kLabels2_1_100,
    .note_shapes = kNotes2_1_100,
    .hint_shapes = kHints2_1_250,
};

// The command between dashed rules, tips and notes between the title and the command, a rule
// between a question's choices.
constexpr ClaudeWords kRelease2_1_250 = {
    .name = "2.1.250-2.1.331",
    .recorded = kRecorded2_1_250,
    .command_layouts = kCommandIndented | kCommandBetweenRules,
    .command_notes = kCommandNotes,
    .question_shapes = kQuestions,
    .label_shapes = kLabels2_1_250,
    .note_shapes = kNotes2_1_250,
    .hint_shapes = kHints2_1_250,
};

// The command between dashed rules, a " │ " gutter on a command of several lines, the blank a
// long line is broken at carried to the next line.
constexpr ClaudeWords kRelease2_1_348 = {
    .name = "2.1.341-2.1.351",
    .recorded = kRecorded2_1_348,
    .command_wrap_margin = 1,
    .wrap_carries_blank = true,
    .command_layouts = kCommandBetweenRules | kCommandIndented,
    .command_notes = kCommandNotes,
    .question_shapes = kQuestions,
    .label_shapes = kLabels2_1_348,
    .note_shapes = kNotes2_1_348,
    .hint_shapes = kHints2_1_348,
};

constexpr std::array<const ClaudeWords*, 6> kTables = {&kRelease1_0,     &kRelease2_0,     &kRelease2_0_37,
                                                       &kRelease2_1_100, &kRelease2_1_250, &kRelease2_1_348};

// A version as one number, for the distance between two releases.
long long ordinal(ClaudeVersion v) { return (static_cast<long long>(v.major) * 100000 + v.minor) * 100000 + v.patch; }

// The frame characters of every table, within the box-drawing block U+2500..U+257F, one bit each.
struct FrameSet {
  std::array<bool, 128> box{};
  FrameSet() {
    for (const ClaudeWords* words : kTables)
      for (auto set : {words->top_corners, words->bottom_corners, words->other_corners, words->tees, words->side_bars,
                       words->solid_rules})
        for (char32_t c : set)
          if (c >= 0x2500 && c < 0x2580) box[c - 0x2500] = true;
  }
};

}  // namespace

std::optional<ClaudeVersion> parse_claude_version(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == 'v')) text.remove_prefix(1);
  std::array<int, 3> parts{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, parts[i]);
    if (error != std::errc() || next == text.data() || parts[i] < 0) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(next - text.data()));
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

std::string version_name(ClaudeVersion v) {
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::span<const ClaudeWords* const> claude_word_tables() { return kTables; }

const ClaudeWords& newest_claude_words() { return *kTables.back(); }

const ClaudeWords& claude_words_for(ClaudeVersion version) {
  // The nearest recorded release; of two as near, the older one.
  const ClaudeWords* best = kTables.front();
  long long best_distance = -1;
  for (const ClaudeWords* words : kTables)
    for (ClaudeVersion recorded : words->recorded) {
      const long long distance = std::llabs(ordinal(recorded) - ordinal(version));
      if (best_distance < 0 || distance < best_distance) {
        best = words;
        best_distance = distance;
      }
    }
  return *best;
}

bool is_frame_char(char32_t c) {
  static const FrameSet set;
  if (c == U' ') return true;
  return c >= 0x2500 && c < 0x2580 && set.box[c - 0x2500];
}

}  // namespace varnolt
