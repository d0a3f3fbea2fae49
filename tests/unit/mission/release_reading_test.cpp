// How a release is read by what it draws: a release newer than every recording is read by the
// newest table and keeps its answers while it draws the recorded dialogs, and loses only the one
// it draws otherwise; boxes of any weight the tables list are frames; and a command's rows, drawn
// by the real headless screen at several widths, are joined where the program wrapped them and
// left in doubt where a wrap cannot be told from a line of the command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "mission_test_support.hpp"
#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> screen_of(const std::string& bytes, int rows, int cols) {
  ScreenRegistry screens;
  screens.register_screen("a", "claude", "/w", static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
  screens.feed("a", bytes);
  return screens.lines("a");
}

std::vector<std::string> recorded(const std::string& release, const std::string& name, int rows, int cols) {
  const fs::path file = fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/claude_real" / release /
                        (name + "." + std::to_string(rows) + "x" + std::to_string(cols) + ".bin");
  return screen_of(testing::read_file_text(file), rows, cols);
}

// The detection as the pass makes it for a session whose program told `version`.
Detection read_as(const std::string& version, const std::vector<std::string>& lines) {
  const SessionDetector session = claude_detector_for(version + " (Claude Code)");
  Detection d = session.detector.detect(lines);
  if (d.prompt) {
    d.prompt->release_checked = session.checked;
    d.prompt->release = session.release;
  }
  return d;
}

AutoDecision decide(const Detection& d, AutoLevel level, bool deny_hard, const std::vector<Policy>& policies = {}) {
  return decide_auto(*d.prompt, "claude", "/w", false, deny_hard, level, policies);
}

void replace_line(std::vector<std::string>& lines, const std::string& from, const std::string& to) {
  for (auto& l : lines)
    if (l.find(from) != std::string::npos) {
      l = to;
      return;
    }
  ADD_FAILURE() << "no line holds " << from;
}

TEST(ReleaseReading, ANewerReleaseDrawingTheRecordedDialogsKeepsEveryAnswer) {
  const auto npm = recorded("2.1.351", "bash_npm_test", 30, 100);
  const auto rm = recorded("2.1.351", "bash_rm_rf_build", 30, 100);
  const Detection old_npm = read_as("2.1.351", npm);
  const Detection new_npm = read_as("2.1.460", npm);
  ASSERT_TRUE(new_npm.prompt);
  EXPECT_TRUE(new_npm.prompt->release_checked);
  EXPECT_TRUE(new_npm.prompt->dialog_known);
  EXPECT_EQ(new_npm.prompt->action_summary, old_npm.prompt->action_summary);
  EXPECT_EQ(new_npm.prompt->choices, old_npm.prompt->choices);
  EXPECT_EQ(decide(new_npm, AutoLevel::Broad, false).keys, "1");

  // The user's deny rule and the hard-deny list refuse as they do on a recorded release.
  const Detection new_rm = read_as("2.1.460", rm);
  ASSERT_TRUE(new_rm.prompt && new_rm.prompt->dialog_known);
  const AutoDecision hard = decide(new_rm, AutoLevel::Broad, true);
  EXPECT_EQ(hard.kind, AutoDecision::Kind::Deny);
  EXPECT_EQ(hard.keys, "4");
  Policy deny_npm;
  deny_npm.id = "no-npm";
  deny_npm.effect = Effect::deny;
  deny_npm.matcher = {MatcherType::action_prefix, "Bash(npm test", ChoiceKind::approve};
  const AutoDecision ruled = decide(new_npm, AutoLevel::Broad, false, {deny_npm});
  EXPECT_EQ(ruled.kind, AutoDecision::Kind::Deny);
  EXPECT_EQ(ruled.reason, "rule:no-npm");
}

TEST(ReleaseReading, ADialogDrawnOtherwiseIsQueuedAsNeverSeen) {
  const auto npm = recorded("2.1.351", "bash_npm_test", 30, 100);
  const auto rm = recorded("2.1.351", "bash_rm_rf_build", 30, 100);
  struct Change {
    const char* name;
    std::vector<std::string> lines;
  };
  std::vector<Change> changes;
  {
    auto extra = npm;  // a choice the recordings never showed
    replace_line(extra, "4. No", "   4. Yes, and allow every command from now on");
    extra.insert(
        extra.begin() + static_cast<std::ptrdiff_t>(
                            std::ranges::find_if(
                                extra, [](const auto& l) { return l.find("4. Yes, and allow") != std::string::npos; }) -
                            extra.begin() + 1),
        "   5. No");
    changes.push_back({"an extra choice", extra});
  }
  {
    auto label = npm;  // a known choice reworded
    replace_line(label, "3. Yes, and switch to auto mode", "   3. Yes, and switch to auto mode");
    changes.push_back({"a label reworded", label});
  }
  {
    auto hint = npm;  // another key hint under the choices
    replace_line(hint, "tab to amend", " tab to amend · ctrl+a to allow all · esc to cancel");
    changes.push_back({"another hint", hint});
  }
  {
    auto note = npm;  // a note between the command and the question
    replace_line(note, "Do you want to proceed?", " Runs without a sandbox");
    note.insert(std::ranges::find(note, std::string(" Runs without a sandbox")) + 1, " Do you want to proceed?");
    changes.push_back({"a new note", note});
  }
  {
    auto danger = rm;  // a hard-deny command in a dialog drawn otherwise: queued, not refused
    replace_line(danger, "tab to amend", " tab to amend · esc to cancel · ? for help");
    changes.push_back({"a hard-deny command, another hint", danger});
  }
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    const Detection d = read_as("2.1.460", c.lines);
    ASSERT_TRUE(d.prompt);
    EXPECT_EQ(dialog_kind_name(d.prompt->dialog), "permission");
    EXPECT_FALSE(d.prompt->dialog_known);
    for (const bool deny_hard : {false, true}) {
      const AutoDecision got = decide(d, AutoLevel::Broad, deny_hard);
      EXPECT_EQ(got.kind, AutoDecision::Kind::Ask);
      EXPECT_EQ(got.reason, "dialogue jamais vu pour claude 2.1.460");
    }
  }
}

// A recorded boxed dialog (1.0.128 draws rounded boxes) redrawn with heavy and with double boxes,
// which the tables list: the box is stripped as a frame and the dialog read whole.
TEST(ReleaseReading, BoxesOfEveryListedWeightAreFrames) {
  const fs::path file = fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/claude_real/1.0.128/bash_npm_test.30x100.bin";
  const std::string bytes = testing::read_file_text(file);
  auto redraw = [&](std::vector<std::pair<std::string, std::string>> map) {
    std::string out = bytes;
    for (const auto& [from, to] : map)
      for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
        out.replace(at, from.size(), to);
    return out;
  };
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> boxes = {
      {"rounded", {}},
      {"heavy", {{"╭", "┏"}, {"╮", "┓"}, {"╰", "┗"}, {"╯", "┛"}, {"│", "┃"}, {"─", "━"}}},
      {"double", {{"╭", "╔"}, {"╮", "╗"}, {"╰", "╚"}, {"╯", "╝"}, {"│", "║"}, {"─", "═"}}},
  };
  for (const auto& [name, map] : boxes) {
    SCOPED_TRACE(name);
    const Detection d = read_as("1.0.128", screen_of(redraw(map), 30, 100));
    ASSERT_TRUE(d.prompt);
    EXPECT_EQ(dialog_kind_name(d.prompt->dialog), "permission");
    EXPECT_EQ(d.prompt->action_summary, "Bash(npm test)");
    EXPECT_TRUE(d.prompt->extent_sure);
    EXPECT_TRUE(d.prompt->dialog_known);
    EXPECT_EQ(decide(d, AutoLevel::Broad, false).keys, "1");
  }
}

// A Bash dialog as today's program draws it at `cols` columns: its command's lines broken as the
// program breaks them (at a blank, which starts the next row, or inside a word longer than the
// row), on a " │ " gutter once they take several rows.
std::string todays_dialog(const std::string& command, int cols) {
  const auto width = static_cast<std::size_t>(cols);
  std::vector<std::string> lines;
  for (std::size_t from = 0; from <= command.size();) {
    const std::size_t end = std::min(command.find('\n', from), command.size());
    lines.push_back(command.substr(from, end - from));
    from = end + 1;
  }
  std::vector<std::string> rows;
  const std::size_t text = width - 4;
  for (const std::string& line : lines) {
    std::string row;
    std::size_t at = 0;
    while (at < line.size()) {
      std::size_t word_end = line.find(' ', at + 1);
      if (word_end == std::string::npos) word_end = line.size();
      std::string word = line.substr(at, word_end - at);  // with the blank before it, past the first
      if (!row.empty() && row.size() + word.size() > text) {
        rows.push_back(row);
        row.clear();
      }
      while (word.size() > text) {  // a word longer than the row
        rows.push_back(word.substr(0, text));
        word = word.substr(text);
      }
      row += word;
      at = word_end;
    }
    rows.push_back(row);
  }
  auto rule = [&](const std::string& c) {
    std::string out;
    for (std::size_t i = 0; i < width; ++i) out += c;
    return out;
  };
  std::string out =
      "\x1b[2J\x1b[H● Running it\r\n\r\n" + rule("─") + "\r\n Bash command\r\n Run it\r\n\r\n" + rule("╌") + "\r\n";
  for (const std::string& row : rows) out += (rows.size() > 1 ? " │ " : " ") + row + "\r\n";
  out += rule("╌") +
         "\r\n\r\n Do you want to proceed?\r\n ❯ 1. Yes\r\n   2. Yes, and switch to auto mode · auto mode " +
         "handles these prompts for you\r\n   3. No\r\n\r\n tab to amend · esc to cancel\r\n";
  return out;
}

TEST(ReleaseReading, ACommandsRowsAreJoinedWhereWrappedAndInDoubtWhereAWrapLooksLikeALine) {
  const std::string long_test = "npm test -- --grep 'parses every config file' --reporter dot --bail --timeout 20000";
  struct Case {
    const char* name;
    std::string command;
    bool resolved;  // every break told apart
    bool flagged;   // the hard-deny list flags it (either reading)
    const char* at_broad;
  };
  for (const int cols : {60, 80, 120}) {
    const std::size_t text = static_cast<std::size_t>(cols) - 4;
    // A first line that leaves no room for the next line's first word, and one that takes every
    // column of the row.
    const std::string no_room = "npm test -- " + std::string(text - 12 - 2, 'x');
    const std::string full_row = "npm test -- " + std::string(text - 12, 'x');
    const std::vector<Case> cases = {
        {"one long line", long_test, long_test.size() <= text, false, long_test.size() <= text ? "allow 1" : "ask"},
        {"short lines", "npm test\nnpm run lint", true, false, "allow 1"},
        {"a line before a word that would not have fitted", no_room + "\ngit reset --har HEAD~1", true, true, "ask"},
        {"a line that ends at the gutter's last column", full_row + "\nrm -rf build", false, true, "ask"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(cols) + " columns");
      const Detection d = read_as("2.1.351", screen_of(todays_dialog(c.command, cols), 30, cols));
      ASSERT_TRUE(d.prompt);
      ASSERT_TRUE(d.prompt->dialog_known);
      EXPECT_EQ(d.prompt->command_unresolved.empty(), c.resolved);
      // What the rules, the cards and the audit read is the command as the program has it; a
      // doubtful break keeps the other reading for the hard-deny list.
      // A doubt is read as the wrap it looks like, the rows kept apart beside it: the command is
      // one of the two readings.
      if (c.resolved) {
        EXPECT_EQ(d.prompt->command, c.command);
      } else {
        EXPECT_TRUE(d.prompt->command == c.command || d.prompt->command_other == c.command);
        EXPECT_NE(d.prompt->command, d.prompt->command_other);
      }
      EXPECT_EQ(d.prompt->action_summary, "Bash(" + d.prompt->command + ")");
      EXPECT_EQ(is_hard_deny_flagged(*d.prompt), c.flagged);
      const AutoDecision broad = decide(d, AutoLevel::Broad, false);
      EXPECT_EQ(broad.kind == AutoDecision::Kind::Allow ? "allow " + broad.keys : "ask", c.at_broad);
      if (!c.resolved && !c.flagged) {
        EXPECT_EQ(broad.reason, "unresolved");
        EXPECT_EQ(command_unresolved(*d.prompt), d.prompt->command_unresolved);
      }
      if (c.flagged) {
        EXPECT_EQ(decide(d, AutoLevel::Broad, true).keys, "3");
      }
    }
  }
  // A long line wrapped at a narrow width is joined as the program had it.
  const Detection wrapped = read_as("2.1.351", screen_of(todays_dialog(long_test, 60), 30, 60));
  ASSERT_TRUE(wrapped.prompt);
  EXPECT_EQ(wrapped.prompt->command, long_test);
  EXPECT_NE(wrapped.prompt->command_other, long_test);
}

}  // namespace
}  // namespace varnolt
