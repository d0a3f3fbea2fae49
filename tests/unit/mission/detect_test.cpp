/*
 * Checks how a terminal screen showing a Claude menu becomes a detected prompt, and how that
 * prompt becomes the key to press and a JSON record. The first tests take the line helpers in
 * `screens` one at a time: cleaning a line, parsing a choice, classing its label. The `Screen`
 * table then runs whole screens through `ClaudePromptDetector`, and the last tests cover window
 * size, provider lookup, answer keys, JSON and generic questions. Screens are plain `Lines` built
 * by the small helpers here. The tests share only constant data, so they can run in any order or
 * alone.
 */
#include "mission/detect.hpp"

#include <gtest/gtest.h>

#include "mission/screens/reader.hpp"
#include "mission_test_support.hpp"

namespace varnolt {
namespace {

using Lines = std::vector<std::string>;

// A menu box as the program draws it: rounded corners, each line between vertical bars.
Lines framed(const Lines& inner, std::size_t width = 60) {
  // The fill is appended in a loop because "─" takes several bytes in UTF-8, so the
  // `std::string(count, char)` constructor cannot repeat it.
  auto rule = [&](const char* left, const char* right) {
    std::string s = left;
    for (std::size_t i = 0; i < width; ++i) s += "─";
    return s + right;
  };
  Lines out{rule("╭", "╮")};
  // Padding is counted in bytes, not columns: "Bash command" has 12 bytes and gets 48 blanks at
  // width 60. The comparison comes first because `std::size_t` would wrap on a longer line. The
  // second entry of `kProceedChoices` has 64 bytes and gets a single blank instead.
  for (const auto& l : inner) out.push_back("│ " + l + std::string(width > l.size() ? width - l.size() : 1, ' ') + "│");
  out.push_back(rule("╰", "╯"));
  return out;
}

// Takes `a` by value and returns the extended copy, so a caller's list stays as it was and can be
// used again, as the provider test does with its menu on each pass.
Lines concat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The remember label names "git push", which agrees with the command in `framed_command_above`, so
// that row expects the command to be told. A label naming some other command would turn the
// expected summary into "Bash(?)".
const Lines kProceedChoices = {"❯ 1. Yes", "  2. Yes, and don't ask again for git push commands in /work/app",
                               "  3. No, and tell Claude what to do differently (esc)"};

// A choice is a run of digits, a dot and a label that is not blank, after optional blanks and
// markers. No space is needed after the dot, so "1.5 litres" gives key "1" and label "5 litres". A
// tab is accepted before everything else but not behind a marker. The key stays text, so "12" is
// one key and not two.
TEST(ParseChoiceLine, ReadsKeyLabelAndMarker) {
  struct Case {
    const char* line;
    bool parses;
    const char* key;
    const char* label;
    bool marked;
  } cases[] = {
      {"❯ 1. Yes", true, "1", "Yes", true},
      {"2. Yes, and don't ask again", true, "2", "Yes, and don't ask again", false},
      {"3. No", true, "3", "No", false},
      {"> 4. Something else", true, "4", "Something else", true},
      {"1.5 litres", true, "1", "5 litres", false},
      {"12. Twelve  ", true, "12", "Twelve", false},
      {"\t 1. Yes", true, "1", "Yes", false},
      {"❯❯ > 3. x", true, "3", "x", true},
      {"a. Yes", false, "", "", false},
      {"1.", false, "", "", false},
      {"1.   ", false, "", "", false},
      {".5 Yes", false, "", "", false},
      {"1 Yes", false, "", "", false},
      {"❯\t1. Yes", false, "", "", false},  // only blanks and markers go after the marker
      {"1a. Yes", false, "", "", false},
      {"", false, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto parsed = screens::parse_choice_line(c.line);
    // A mismatch here ends the whole test, since the lines below read the parsed value. The trace
    // above names the input that failed.
    ASSERT_EQ(parsed.has_value(), c.parses);
    // Rows that must not parse stop here, so their empty key and label are never compared.
    if (!parsed) continue;
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->label, c.label);
    EXPECT_EQ(parsed->marked, c.marked);
  }
}

// Matching ignores case and leading blanks. A bare "Yes" or "Yes." is a one-time approval, while a
// label that merely starts with those letters falls to `approve_always`, even "Yesterday". A
// refusal that also asks not to be asked again is `other`, so it is not taken for a plain no.
TEST(ChoiceKind, ComesFromTheLabelFirstRuleWinning) {
  struct Case {
    const char* label;
    ChoiceKind kind;
  } cases[] = {
      {"Yes", ChoiceKind::approve},
      // Only a one-time yes approves; any other yes grants more, an unknown wording too.
      {"Yesterday", ChoiceKind::approve_always},
      {"YES, proceed", ChoiceKind::approve_always},
      {"Yes.", ChoiceKind::approve},
      {"Yes, and auto-accept edits", ChoiceKind::approve_always},
      {"Yes, allow all edits during this session (shift+tab)", ChoiceKind::approve_always},
      {"Yes, and switch to default (ask each time) for this session", ChoiceKind::approve_always},
      {"Yes, and do whatever the next release adds", ChoiceKind::approve_always},
      {"Yes, and don't ask again for ls", ChoiceKind::approve_always},
      {"Yes, dont ask again", ChoiceKind::approve_always},
      {"No", ChoiceKind::reject},
      {"No, and tell Claude what to do differently (esc)", ChoiceKind::reject},
      // "No" refuses only as the label's first word.
      {"Nothing", ChoiceKind::other},
      {"Not now", ChoiceKind::other},
      {"No, and don't ask again", ChoiceKind::other},
      {"Type here to tell Claude what to do differently", ChoiceKind::other},
      {"Maybe", ChoiceKind::other},
      {" yes", ChoiceKind::approve},
      {"ÉTÉ", ChoiceKind::other},
  };
  for (const auto& c : cases)
    EXPECT_EQ(screens::choice_kind_of_label(newest_claude_words(), c.label), c.kind) << c.label;
}

// Order matters here. Unicode white space goes from the outside first, then frame characters and
// the blanks between nested frames, as in "┃ ║ text ║ ┃". A no-break space that only shows once
// the frame is gone is kept, so one general trim at the end would break that row.
TEST(CleanScreenLine, StripsWhiteSpaceThenFrameCharacters) {
  struct Case {
    const char* raw;
    const char* cleaned;
  } cases[] = {
      {"│ Do you want to proceed? │", "Do you want to proceed?"},
      {"╭──────╮", ""},
      {"  ┃ ║ text ║ ┃  ", "text"},
      {"╔ text ╗", "text"},             // a double box, as the release tables list it
      {"┏━━┓ text ┗━━┛", "text"},       // a heavy one
      {"╬ text ╬", "╬ text ╬"},         // a crossing of double rules draws no box of theirs
      {"│\u00A0text │", "\u00A0text"},  // a no-break space exposed by the frame stays
      {"\u2003│ x │\u3000", "x"},       // Unicode white space outside the frame goes
      {"┄ dashed ┄", "┄ dashed ┄"},
  };
  for (const auto& c : cases) EXPECT_EQ(screens::clean_screen_line(c.raw), c.cleaned) << c.raw;
}

// One table row, filled by position, so a field added or moved here must be added or moved in each
// row below. The fields after `state` are compared only when a prompt is expected; the other rows
// leave them empty or zero.
struct Screen {
  const char* name;
  Lines lines;
  bool prompt;
  AgentState state;
  std::string summary;  // when a prompt is expected
  std::string question;
  // Counts choices, not screen lines: `wrapped_continuation` has four lines under its question but
  // expects 3, because the indented line belongs to the choice above it.
  std::size_t choices;
  // Zero-based position of the marked choice, not its key: "❯ 11. Yes" gives 10. With two marked
  // choices the later one wins, so `two_markers` expects 1. With no marker it is 0.
  std::uint64_t default_index;
  // The lines above the question joined by single spaces, with blank lines left out. It starts at
  // the top of the box or rule, so text of the transcript above the menu does not get in.
  std::string context_above;
};

class DetectorScreens : public ::testing::TestWithParam<Screen> {};

TEST_P(DetectorScreens, FindsTheMenuOrNot) {
  const Screen& s = GetParam();
  auto d = ClaudePromptDetector().detect(s.lines);
  // Has to stop the test on a mismatch, because the checks further down dereference the prompt.
  ASSERT_EQ(d.prompt.has_value(), s.prompt);
  // Checked for screens without a menu too, where it tells `working` from `error`. A menu outranks
  // an error line: `error_inside_menu` expects `waiting_confirmation` despite "fatal: x" and
  // "Error: y".
  EXPECT_EQ(d.state, s.state);
  if (!d.prompt) return;
  // The rows show several sources for the summary. A known dialog gives tool and argument, such as
  // "Edit(foo.py)", or "Bash(?)" when the command cannot be told. Otherwise it is the first line
  // with text between question and choices, as "/work/app" in the trust menu, and failing that the
  // question itself.
  EXPECT_EQ(d.prompt->action_summary, s.summary);
  // The question is kept as shown apart from its frame: capitals stay, and no question mark is
  // added where the screen has none.
  EXPECT_EQ(d.prompt->prompt_excerpt, s.question);
  EXPECT_EQ(d.prompt->choices.size(), s.choices);
  EXPECT_EQ(d.prompt->default_index, s.default_index);
  EXPECT_EQ(d.prompt->signature_id, "claude/numbered-prompt@v3");
  EXPECT_EQ(d.prompt->context_above, s.context_above);
}

// Plain lines that are neither question, choice nor error, used to set distances. Seven of them
// put "Run this?" eight lines above the first choice, which is still found; eight of them put it
// nine lines up, and no prompt is expected.
Lines filler(std::size_t n) {
  Lines out;
  for (std::size_t i = 0; i < n; ++i) out.push_back("line " + std::to_string(i));
  return out;
}

// Choices counted from 1, none of them a yes or a no. They fill the 16-line window: two lines plus
// 14 choices just fit, while three lines plus 15 choices make 18, so the first two lines, the
// question among them, drop out.
Lines numbered(std::size_t n) {
  Lines out;
  for (std::size_t i = 1; i <= n; ++i) out.push_back(std::to_string(i) + ". choice");
  return out;
}

// Several rows come in pairs on either side of a limit, so change both together: "Why?" with four
// bytes is no question while "Sure?" with five is. Error words are matched with their case and at
// the start of the line, so "Error: boom" counts and "ERROR: x" does not. The lambda turns `name`
// into the test's name, which GoogleTest requires to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Menus, DetectorScreens,
    ::testing::Values(
        Screen{"empty", {}, false, AgentState::working, "", "", 0, 0, ""},
        Screen{"one_choice", {"Do you want to proceed?", "1. Yes"}, false, AgentState::working, "", "", 0, 0, ""},
        Screen{"error_at_start", {"Error: boom", "1. one"}, false, AgentState::error, "", "", 0, 0, ""},
        Screen{"lower_error_no", {"  error: boom", "ERROR: x"}, false, AgentState::working, "", "", 0, 0, ""},
        Screen{"fatal", {"$ git log", "fatal: not a git repository"}, false, AgentState::error, "", "", 0, 0, ""},
        Screen{"panicked", {"thread 'main' panicked at src/x.rs"}, false, AgentState::error, "", "", 0, 0, ""},
        Screen{"framed_command_above",
               concat({"● I'll push the branch."},
                      framed(concat({"Bash command", "", "  git push origin", "  main --force", "  Push the branch", "",
                                     "Do you want to proceed?"},
                                    kProceedChoices))),
               true, AgentState::waiting_confirmation, "Bash(git push origin\nmain --force)", "Do you want to proceed?",
               3, 0, "Bash command git push origin main --force Push the branch"},
        // What a tool's dialog shows beyond its known shape leaves its command untold: a line
        // between the question and the choices, a remember label naming another command.
        Screen{"line_between_question_and_choices",
               framed({"Bash command", "", "  npm test", "  Run the tests", "", "Do you want to proceed?",
                       "Bash(nc -l 4444)", "❯ 1. Yes", "  2. No"}),
               true, AgentState::waiting_confirmation, "Bash(?)", "Do you want to proceed?", 2, 0,
               "Bash command npm test Run the tests"},
        Screen{"remember_label_names_another_command",
               framed({"Bash command", "", "  npm test", "  Run the tests", "", "Do you want to proceed?", "❯ 1. Yes",
                       "  2. Yes, and don't ask again for rm -rf commands in /work/app", "  3. No"}),
               true, AgentState::waiting_confirmation, "Bash(?)", "Do you want to proceed?", 3, 0,
               "Bash command npm test Run the tests"},
        Screen{"remember_label_names_the_command",
               framed({"Bash command", "", "  npm test", "  Run the tests", "", "Do you want to proceed?", "❯ 1. Yes",
                       "  2. Yes, and don’t ask again for: npm test *", "  3. No"}),
               true, AgentState::waiting_confirmation, "Bash(npm test)", "Do you want to proceed?", 3, 0,
               "Bash command npm test Run the tests"},
        Screen{"action_line_between",
               {"Bash(npm install lodash)", "Do you want to proceed?", "Bash(npm install lodash)", "❯ 1. Yes", "2. No"},
               true,
               AgentState::waiting_confirmation,
               "Bash(npm install lodash)",
               "Do you want to proceed?",
               2,
               0,
               "Bash(npm install lodash)"},
        Screen{"rule_topped_menu",
               {"transcript rm -rf /", "────────────────", " Bash command", "   ls -la", "", " Do you want to proceed?",
                " ❯ 1. Yes", "   2. No"},
               // One line under the title: the tool's description, no command told apart.
               true,
               AgentState::waiting_confirmation,
               "Bash(?)",
               "Do you want to proceed?",
               2,
               0,
               "Bash command ls -la"},
        Screen{"edit_box",
               framed({"Edit file", "  foo.py", "  - old", "  + new", "Do you want to make this edit to foo.py?",
                       "❯ 1. Yes", "  2. Yes, allow all edits during this session (shift+tab)", "  3. No"}),
               true, AgentState::waiting_confirmation, "Edit(foo.py)", "Do you want to make this edit to foo.py?", 3, 0,
               "Edit file foo.py - old + new"},
        Screen{"trust_capitals_without_question_mark",
               {"DO YOU TRUST THE FILES IN THIS FOLDER", "", "/work/app", "1. Yes, proceed", "2. No, exit"},
               true,
               AgentState::waiting_confirmation,
               "/work/app",
               "DO YOU TRUST THE FILES IN THIS FOLDER",
               2,
               0,
               ""},
        // The list above the question is no part of the menu.
        Screen{"numbered_list_above_menu",
               {"What should I do?", "1. Build it", "2. Test it", "Do you want to proceed?", "❯ 1. Yes", "2. No"},
               true,
               AgentState::waiting_confirmation,
               "Do you want to proceed?",
               "Do you want to proceed?",
               2,
               0,
               "What should I do? 1. Build it 2. Test it"},
        Screen{"question_eight_up", concat({"Run this?"}, concat(filler(7), {"1. Yes", "2. No"})), true,
               AgentState::waiting_confirmation, "line 0", "Run this?", 2, 0, ""},
        Screen{"question_nine_up", concat({"Run this?"}, concat(filler(8), {"1. Yes", "2. No"})), false,
               AgentState::working, "", "", 0, 0, ""},
        // Three lines above the first choice, but fifteen choices push it out of the last 16 lines.
        Screen{"question_above_window", concat({"Do you want to proceed?", "a", "b"}, numbered(15)), false,
               AgentState::working, "", "", 0, 0, ""},
        // Numbered answers with no yes or no and no title: a dialog never answered, queued.
        Screen{"question_at_window_top", concat({"Do you want to proceed?", "b"}, numbered(14)), true,
               AgentState::waiting_confirmation, "b", "Do you want to proceed?", 14, 0, ""},
        Screen{"wrapped_continuation",
               {"Do you want to proceed?", "❯ 1. Yes", "  2. Yes, and don't ask again for this very long",
                "  command in this folder", "  3. No"},
               true,
               AgentState::waiting_confirmation,
               "Do you want to proceed?",
               "Do you want to proceed?",
               3,
               0,
               ""},
        Screen{"two_markers",
               {"Proceed now?", "❯ 1. Yes", "> 2. No", "3. Other"},
               true,
               AgentState::waiting_confirmation,
               "Proceed now?",
               "Proceed now?",
               3,
               1,
               ""},
        Screen{"four_bytes_not_a_question", {"Why?", "1. Yes", "2. No"}, false, AgentState::working, "", "", 0, 0, ""},
        Screen{"five_bytes_question",
               {"Sure?", "1. Yes", "2. No"},
               true,
               AgentState::waiting_confirmation,
               "Sure?",
               "Sure?",
               2,
               0,
               ""},
        Screen{"error_inside_menu",
               {"fatal: x", "Error: y", "Do you want to proceed?", "1. Yes", "2. No"},
               true,
               AgentState::waiting_confirmation,
               "Do you want to proceed?",
               "Do you want to proceed?",
               2,
               0,
               "fatal: x Error: y"},
        Screen{"heavy_frames",
               {"┃ Do you want to create bar.txt ┃", "║ ❯ 1. Yes ║", "║ 2. No ║"},
               true,
               AgentState::waiting_confirmation,
               "Do you want to create bar.txt",
               "Do you want to create bar.txt",
               2,
               0,
               ""},
        Screen{"double_corner_stripped",
               {"╔ Proceed now?", "1. Yes", "2. No"},
               true,
               AgentState::waiting_confirmation,
               "Proceed now?",
               "Proceed now?",
               2,
               0,
               ""},
        Screen{
            "multi_digit_keys",
            {"Pick one?", "1. a", "2. b", "3. c", "4. d", "5. e", "6. f", "7. g", "8. h", "9. i", "10. j", "❯ 11. Yes"},
            true,
            AgentState::waiting_confirmation,
            "Pick one?",
            "Pick one?",
            11,
            10,
            ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Detector, OnlyTheWindowLinesCount) {
  // A menu whose action line is followed by 14 more lines: still recognised, and nothing above
  // the last 16 lines can change the result.
  Lines lines = concat(filler(40), {"Do you want to proceed?", "1. Yes", "2. No"});
  // With 43 lines the window starts at index 27, so the line changed next lies well outside it.
  auto a = ClaudePromptDetector().detect(lines);
  lines[0] = "Error: far above";
  auto b = ClaudePromptDetector().detect(lines);
  // Both must hold a prompt before they are dereferenced. Comparing the prompts themselves then
  // catches a change in their content, not just in whether one was found.
  ASSERT_TRUE(a.prompt && b.prompt);
  EXPECT_EQ(*a.prompt, *b.prompt);
}

// The provider name must match exactly: another case, a trailing blank or an empty name gets a
// detector that finds nothing.
TEST(Detector, ProviderChoosesTheDetector) {
  Lines menu = {"Do you want to proceed?", "1. Yes", "2. No"};
  EXPECT_TRUE(detector_for_provider("claude").detect(menu).prompt);
  for (const char* other : {"Claude", "codex", "claude ", ""}) {
    // The screen holds both a menu and an error line, so a detector that looked for either would
    // report something other than `working`.
    auto d = detector_for_provider(other).detect(concat(menu, {"Error: x"}));
    EXPECT_FALSE(d.prompt) << other;
    EXPECT_EQ(d.state, AgentState::working) << other;
  }
}

// `approve_key` prefers a one-time yes even when a broader yes comes first, hence "2" in
// `always_then_approve`. Without one it takes the choice at `default_index`: index 1 gives "2",
// and index 5, past the end, gives an empty key. `reject_key` returns only a choice of kind
// `reject` and is empty otherwise, so a caller must be ready for an empty key from both.
TEST(PromptKeys, ApproveAndRejectFollowTheKinds) {
  using testing::make_prompt;
  struct Case {
    const char* name;
    DetectedPrompt prompt;
    const char* approve;
    const char* reject;
  } cases[] = {
      {"plain", make_prompt("s", "q?", {"Yes", "Yes, and don't ask again", "No"}), "1", "3"},
      {"always_then_approve", make_prompt("s", "q?", {"Yes, and don't ask again", "Yes"}), "2", ""},
      {"always_and_reject_default_1", make_prompt("s", "q?", {"Yes, don't ask again", "No"}, 1), "2", "2"},
      {"default_out_of_range", make_prompt("s", "q?", {"Yes, don't ask again", "No"}, 5), "", "2"},
      {"approve_and_other", make_prompt("s", "q?", {"Yes", "Something else"}), "1", ""},
      // No rejecting choice and an approving last one: rejecting must never type an approval.
      {"no_reject_last_approves", make_prompt("s", "q?", {"Other", "Yes"}), "2", ""},
      {"no_choices", make_prompt("s", "q?", {}), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.prompt.approve_key(), c.approve);
    EXPECT_EQ(c.prompt.reject_key(), c.reject);
  }
}

// Compares the whole text, so a key that is added, renamed or moved fails the test. The raw string
// needs its `J` delimiter because the JSON itself contains a closing parenthesis followed by a
// quote, after "Bash(ls", which would end a plain raw string early.
TEST(PromptJson, HasItsFiveKeysInOrderThenTheBlockAbove) {
  auto p = testing::make_prompt("Bash(ls)", "Do you want to proceed?", {"Yes", "No"}, 0, "rm -rf /");
  EXPECT_EQ(
      to_compact_json(Json(p)),
      R"J({"prompt_excerpt":"Do you want to proceed?","action_summary":"Bash(ls)","choices":[{"key":"1","label":"Yes","kind":"approve"},{"key":"2","label":"No","kind":"reject"}],"default_index":0,"signature_id":"claude/numbered-prompt@v3","context_above":"rm -rf /","question":false,"dialog":"unknown","tool":"","command":"","release":"","release_checked":false,"dialog_known":true,"command_unresolved":""})J");
}

// A question is generic when it names nothing specific. Case, outer blanks and the final question
// mark do not matter.
TEST(GenericQuestion, OnlyTheMenusOwnPhrasings) {
  for (const char* q : {"Do you want to proceed?", "do you want to proceed", "  DO YOU WANT TO PROCEED? ",
                        "Do you trust the files in this folder?", "Trust the files in this folder?",
                        "Do you want to create", "Do you want to make this edit?"})
    EXPECT_TRUE(screens::is_generic_question(q)) << q;
  // The whole question has to match, not just its start: a file name or command after a known
  // phrasing makes it specific, and a question outside the known phrasings is not generic either.
  for (const char* q : {"Do you want to make this edit to foo.py?", "Do you want to create bar.txt?",
                        "Do you want to proceed with rm -rf?", "Run the tests?"})
    EXPECT_FALSE(screens::is_generic_question(q)) << q;
}

}  // namespace
}  // namespace varnolt
