// The versions of the sessions' programs: what a program's `--version` gives, a program that
// never answers (given up, killed and reaped), one program file asked once for all its sessions
// and again once it changed (a link repointed, a file rewritten), what the asked program starts
// ended with it, a question no session waits for stopped, a flood stopped, and the note at an
// agent session's start and its forgetting at the end.
#include "terminal/program_versions.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>

#include "session_fixture.hpp"
#include "terminal/session_members.hpp"

namespace varnolt {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::process_state;
using testing::ProcState;
using testing::read_text;
using Lookup = ProgramVersions::Lookup;

// Programs to ask: small shell scripts in a folder of their own.
class Scripts {
 public:
  // mkdtemp overwrites the six X's with a unique suffix, so the pattern has to be a writable array
  // and not a string literal. Each object gets a fresh folder, so run counts and pid files of one
  // test never mix with another's.
  Scripts() {
    char pattern[] = "/tmp/varnolt-versions-XXXXXX";
    dir_ = ::mkdtemp(pattern);
  }
  // The overload with an error code reports a failed removal there instead of throwing, which a
  // destructor must not do.
  ~Scripts() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  // The returned path is absolute, so a script started by it can write files beside itself through
  // `$0`. Calling this again with the same name truncates and rewrites the existing file rather
  // than making a new one.
  std::string write(const std::string& name, const std::string& body) const {
    auto file = dir_ / name;
    // The temporary stream is closed at the end of this statement. That matters because Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    ::chmod(file.c_str(), 0755);
    return file.string();
  }
  // Only builds the name and creates nothing, so it also serves for a program that must be missing
  // and for links still to be made.
  std::filesystem::path path(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
};

// Polls until the question is settled and hands back the last lookup seen. After 15 seconds
// without an answer that lookup is still unsettled and has no text, so a test that expects no
// version must check `settled` as well.
Lookup settled(const ProgramVersions& versions, const std::string& id) {
  Lookup lookup;
  eventually([&] { return (lookup = versions.version_of(id)).settled; }, 15s);
  return lookup;
}

// Counts line breaks. The scripts append one `run` line each time they start, so the result is the
// number of times a program was asked.
std::size_t lines_in(const std::filesystem::path& file) {
  auto text = read_text(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// One program and what its answer must come to; an empty `text` means the question settles without
// a version.
struct AnswerCase {
  const char* name;
  const char* body;  // none: no such program
  std::optional<std::string> text;
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Answers, TheFirstLineOfASuccessfulAnswerIsTheVersion) {
  // Declared before the versions object in these tests, so it is destroyed after it: the folder is
  // still there while the versions are torn down.
  Scripts scripts;
  const auto& c = GetParam();
  auto program = c.body ? scripts.write("program", c.body) : scripts.path("program").string();
  auto versions = make_asked_program_versions();
  versions->note_session("s1", program);
  auto lookup = settled(*versions, "s1");
  // Checked apart from the text, because a question still running has no text either and would
  // pass the cases that expect none.
  EXPECT_TRUE(lookup.settled);
  EXPECT_EQ(lookup.text, c.text);
}

// In the first case the output is an empty line, then two spaces with a carriage return, then the
// padded tool line: the blank ones are skipped and the third is trimmed to `tool 1.2.3 (Thing)`.
// In the input case `read` meets the end of input at once and returns 1 with an empty variable,
// hence `read:1:`. Octal 377 is the byte 0xFF, never valid in UTF-8, and comes back as the three
// bytes of U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Programs, Answers,
    ::testing::Values(AnswerCase{"blank_lines_and_spaces_around",
                                 R"(printf '\n  \r\n  tool 1.2.3 (Thing)\r\nsecond line\n')", "tool 1.2.3 (Thing)"},
                      AnswerCase{"no_line_break_at_the_end", "printf 'tool 9'", "tool 9"},
                      AnswerCase{"asked_with_the_version_flag", R"(echo "args:$*")", "args:--version"},
                      AnswerCase{"its_input_is_at_its_end", R"(read -r line; echo "read:$?:$line")", "read:1:"},
                      AnswerCase{"warnings_on_its_error_output_are_not_read",
                                 "echo 'warning: old node' >&2; echo 'tool 2.0'", "tool 2.0"},
                      AnswerCase{"invalid_utf8_made_valid", R"(printf 'tool \377 1\n')", "tool \xEF\xBF\xBD 1"},
                      AnswerCase{"failing_status", "echo 'tool 1.0'; exit 3", std::nullopt},
                      AnswerCase{"ended_by_a_signal", "echo 'tool 1.0'; kill -TERM $$", std::nullopt},
                      AnswerCase{"nothing_printed", "exit 0", std::nullopt},
                      AnswerCase{"missing_program", nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramVersions, AProgramThatNeverAnswersIsGivenUpKilledAndReaped) {
  Scripts scripts;
  // It prints its line but never ends, and leaves a child of its own.
  auto program = scripts.write("hangs", R"(echo $$ >"$0.pid"; sleep 60 & echo $! >"$0.kid"; echo 'hangs 1.0'; wait)");
  // One second is the time limit for an answer, far below the script's 60 second sleep, so
  // settling within the 15 seconds of `settled` can only come from giving up.
  auto versions = make_asked_program_versions(1s);
  versions->note_session("s1", program);
  // The script cannot end by itself this early, so an unsettled lookup here shows that noting a
  // session returns while the question is still running.
  EXPECT_FALSE(versions->version_of("s1").settled) << "asked without waiting";
  auto lookup = settled(*versions, "s1");
  ASSERT_TRUE(lookup.settled) << "given up long before its sleep ends";
  EXPECT_FALSE(lookup.text);
  // `$$` is the shell that was asked and `$!` its background sleep; the script records both before
  // it prints its line.
  const pid_t pid = std::stoi(read_text(program + ".pid"));
  const pid_t kid = std::stoi(read_text(program + ".kid"));
  EXPECT_TRUE(eventually([&] { return process_state(pid) == ProcState::gone; })) << "reaped, not left as our zombie";
  EXPECT_TRUE(eventually([&] { return process_state(kid) == ProcState::gone; })) << "its process group killed";
}

TEST(ProgramVersions, OnePathIsAskedOnceForAllItsSessionsAndForTheProcesssLife) {
  Scripts scripts;
  auto program = scripts.write("counted", R"(echo run >>"$0.runs"; echo 'counted 4.5')");
  auto versions = make_asked_program_versions();
  versions->note_session("a", program);
  // Noted right after the first, usually while that question is still running; both sessions must
  // share the one run.
  versions->note_session("b", program);
  EXPECT_EQ(settled(*versions, "a").text, "counted 4.5");
  EXPECT_EQ(settled(*versions, "b").text, "counted 4.5");

  versions->forget("a");
  EXPECT_EQ(versions->version_of("a").text, std::nullopt);
  // A forgotten session reads like one never noted: settled with no version, so a caller does not
  // go on waiting for it.
  EXPECT_TRUE(versions->version_of("a").settled);
  EXPECT_EQ(versions->version_of("b").text, "counted 4.5") << "the other session keeps it";
  versions->forget_all();
  EXPECT_EQ(versions->version_of("b").text, std::nullopt);

  // A later session of the path has the answer at once: nothing is asked again.
  versions->note_session("c", program);
  // Read once without polling: had the program been asked anew, the lookup would still be
  // unsettled and without text here.
  EXPECT_EQ(versions->version_of("c").text, "counted 4.5");
  EXPECT_EQ(lines_in(program + ".runs"), 1u);
}

TEST(ProgramVersions, AProgramFileThatChangedIsAskedAgainAndEachSessionKeepsTheReleaseItRuns) {
  Scripts scripts;
  // Each counts its runs beside itself, whatever name it is run under.
  auto counted = [&](const std::string& name, const std::string& line) {
    // The path of the count file is written into the script because `$0` would be the link's name
    // when the program is run through the link, and both releases would then count into the same
    // file.
    return scripts.write(name, "echo run >>'" + scripts.path(name).string() + ".runs'; echo '" + line + "'");
  };
  auto older = counted("claude-2.1.349", "2.1.349 (Claude Code)");
  auto newer = counted("claude-2.1.351", "2.1.351 (Claude Code)");
  const auto link = scripts.path("claude");
  std::filesystem::create_symlink(older, link);
  auto versions = make_asked_program_versions();
  versions->note_session("before", link.string());
  EXPECT_EQ(settled(*versions, "before").text, "2.1.349 (Claude Code)");

  // An update repoints the link under the running IDE: the next session runs the new release.
  const auto staged = scripts.path("claude.next");
  // Creating a symlink fails where a name already exists, so the new link is made under another
  // name and renamed over the old one. The rename replaces it in one step, and the path never goes
  // missing.
  std::filesystem::create_symlink(newer, staged);
  std::filesystem::rename(staged, link);
  versions->note_session("after", link.string());
  EXPECT_EQ(settled(*versions, "after").text, "2.1.351 (Claude Code)");
  // The answer belongs to the file the link led to when the session was noted; looking the path up
  // again now would give 2.1.351.
  EXPECT_EQ(versions->version_of("before").text, "2.1.349 (Claude Code)") << "it still runs the older file";

  // Back to the older file: known by what it is, it is not asked again.
  std::filesystem::remove(link);
  std::filesystem::create_symlink(older, link);
  versions->note_session("back", link.string());
  // No polling here: the answer for the older file must be there at once, and its run count must
  // stay at 1.
  EXPECT_EQ(versions->version_of("back").text, "2.1.349 (Claude Code)");
  EXPECT_EQ(lines_in(older + ".runs"), 1u);

  // Rewritten in place, under the same path and name: asked again.
  counted("claude-2.1.349", "2.1.352 (Claude Code), rewritten");
  versions->note_session("rewritten", link.string());
  EXPECT_EQ(settled(*versions, "rewritten").text, "2.1.352 (Claude Code), rewritten");
  // The count file lies beside the script and survives the rewrite, so it goes from 1 to 2, while
  // the newer release stays at its single run.
  EXPECT_EQ(lines_in(older + ".runs"), 2u);
  EXPECT_EQ(lines_in(newer + ".runs"), 1u);
}

// Both sleeps inherit the script's output, so waiting for that output to close would take 60
// seconds, longer than `settled` polls. The answer therefore has to be taken when the program
// itself exits. The `setsid` child has left the process group, so a signal to the group cannot
// reach it.
TEST(ProgramVersions, WhatTheAskedProgramStartsIsEndedOnceItHasAnsweredWhereverItWent) {
  Scripts scripts;
  // One child in its process group, one in a session of its own, then the answer and the exit.
  auto program = scripts.write("forks", R"(echo "$VARNOLT_IDE_SESSION" >"$0.mark"
sleep 60 & echo $! >"$0.group"
setsid sleep 60 & echo $! >"$0.own"
echo 'forks 3.0')");
  auto versions = make_asked_program_versions();
  versions->note_session("s1", program);
  EXPECT_EQ(settled(*versions, "s1").text, "forks 3.0") << "its children do not hold up the answer";
  EXPECT_TRUE(read_text(program + ".mark").starts_with(run_mark_prefix(run_token())))
      << "a mark of this run, which the run's end ends too";
  for (const char* kid : {".group", ".own"}) {
    // Background jobs of a script are not group leaders, so `setsid` runs the sleep without
    // forking and `$!` is the pid of the sleep itself.
    const pid_t pid = std::stoi(read_text(program + kid));
    EXPECT_TRUE(eventually([&] { return process_state(pid) == ProcState::gone; }, 15s)) << kid;
  }
}

// One way of leaving a question without a waiting session. The lambdas of the cases capture
// nothing, which lets them convert to this plain function pointer.
struct StopCase {
  const char* name;
  void (*stop)(ProgramVersions& versions);
};

class QuestionsNoOneWaitsFor : public ::testing::TestWithParam<StopCase> {};

TEST_P(QuestionsNoOneWaitsFor, AreStoppedWithWhatTheyStartedAndAskedAfreshLater) {
  Scripts scripts;
  auto program = scripts.write("hangs", R"(echo run >>"$0.runs"; echo $$ >"$0.pid"
setsid sleep 60 & echo $! >"$0.kid"; echo 'hangs 1.0'; wait)");
  // Far longer than the test waits: only the stop ends it.
  auto versions = make_asked_program_versions(std::chrono::minutes(5));
  versions->note_session("s1", program);
  // The script writes its run line, then its pid, then the child's file, so once the last exists
  // the question is under way and the first two are complete.
  ASSERT_TRUE(
      eventually([&] { return std::filesystem::exists(program + ".kid") && lines_in(program + ".runs") == 1; }));
  const pid_t pid = std::stoi(read_text(program + ".pid"));
  const pid_t kid = std::stoi(read_text(program + ".kid"));
  GetParam().stop(*versions);
  EXPECT_TRUE(eventually([&] { return process_state(pid) == ProcState::gone; }, 15s)) << "stopped and reaped";
  EXPECT_TRUE(eventually([&] { return process_state(kid) == ProcState::gone; }, 15s)) << "its own session's child";
  // The session is no longer known, so its lookup is settled even though the program never gave an
  // answer.
  EXPECT_TRUE(versions->version_of("s1").settled);

  // A stopped question leaves no remembered result: the same unchanged file is run again and the
  // count goes from 1 to 2.
  versions->note_session("s2", program);
  EXPECT_TRUE(eventually([&] { return lines_in(program + ".runs") == 2; })) << "asked again for the new session";
  // Stops the second question too, whose own limit is five minutes away.
  versions->forget_all();
}

INSTANTIATE_TEST_SUITE_P(
    Stops, QuestionsNoOneWaitsFor,
    ::testing::Values(StopCase{"its_one_session_forgotten", [](ProgramVersions& v) { v.forget("s1"); }},
                      StopCase{"every_session_forgotten", [](ProgramVersions& v) { v.forget_all(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProgramVersions, AQuestionAnotherSessionStillWaitsForGoesOn) {
  Scripts scripts;
  // The one second sleep keeps the question open while the first of its two sessions is forgotten.
  auto program = scripts.write("slow", R"(sleep 1; echo 'slow 1.0')");
  auto versions = make_asked_program_versions();
  versions->note_session("a", program);
  versions->note_session("b", program);
  versions->forget("a");
  EXPECT_EQ(settled(*versions, "b").text, "slow 1.0");
}

TEST(ProgramVersions, AProgramThatFloodsIsStoppedWithoutAVersion) {
  Scripts scripts;
  // `exec` replaces the shell, so the recorded pid is that of the flooding `yes` itself. Its
  // proper first line must not count as a version, since the program never ends successfully.
  auto program = scripts.write("floods", R"(echo $$ >"$0.pid"; echo 'floods 1.0'; exec yes 'floods on and on')");
  // With a limit of five minutes, settling within 15 seconds can only come from the flood being
  // stopped.
  auto versions = make_asked_program_versions(std::chrono::minutes(5));
  versions->note_session("s1", program);
  auto lookup = settled(*versions, "s1");
  ASSERT_TRUE(lookup.settled) << "stopped long before it is given up";
  EXPECT_FALSE(lookup.text);
  const pid_t pid = std::stoi(read_text(program + ".pid"));
  EXPECT_TRUE(eventually([&] { return process_state(pid) == ProcState::gone; }, 15s));
}

TEST(ProgramVersions, SessionsWithNoProgramToAskAreSettledWithNoVersion) {
  auto versions = make_asked_program_versions();
  versions->note_session("wsl", std::nullopt);
  for (const char* id : {"wsl", "never-noted"}) {
    // A single lookup without polling: with nothing to ask, the answer must be settled from the
    // start.
    auto lookup = versions->version_of(id);
    EXPECT_TRUE(lookup.settled) << id;
    EXPECT_FALSE(lookup.text) << id;
  }
}

class SessionVersions : public testing::SessionTest {
 protected:
  // Looks once and does not wait, for checks that must already hold at that moment.
  Lookup lookup(const std::string& id) const { return state_->versions->version_of(id); }
};

TEST_F(SessionVersions, AnAgentSessionHasItsProgramsVersionUntilItEnds) {
  ASSERT_TRUE(start_agent("s1", "claude"));
  ASSERT_TRUE(start_agent("s2", "codex"));
  EXPECT_EQ(settled(*state_->versions, "s1").text, "2.1.300 (Claude Code)");
  EXPECT_EQ(settled(*state_->versions, "s2").text, "codex 0.0.0-fake");
  ready("s1");
  // The version question runs the same fake program as the session does. Waiting for `ready` first
  // makes sure the real start is recorded before the starts are counted.
  EXPECT_EQ(fakes_.starts("claude"), 1u) << "asking the version is no session start";

  // The kill forgets the version before it returns, so the lookups that follow need no waiting.
  pty_kill(*state_, "s1");
  EXPECT_TRUE(lookup("s1").settled);
  EXPECT_FALSE(lookup("s1").text);
  ready("s2");
  type("s2", "exit 0");
  EXPECT_TRUE(eventually([&] { return exited("s2"); }));
  EXPECT_FALSE(lookup("s2").text) << "forgotten when its output ends";
}

TEST_F(SessionVersions, AProgramInsideWslIsNotAsked) {
  auto folder = fakes_.dir() / "wsl";
  std::filesystem::create_directories(folder);
  // The folder is created first because a start in a missing folder fails, and the test needs a
  // session that did start.
  ASSERT_TRUE(start_agent("s1", "claude", "U", false, Target::wsl("Ubuntu"), 80, 24, folder.string()));
  auto now = lookup("s1");
  EXPECT_TRUE(now.settled);
  EXPECT_FALSE(now.text);
}

}  // namespace
}  // namespace varnolt
