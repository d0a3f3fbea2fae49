// The terminal commands with real programs in real pseudo-terminals: command lines from the
// stored options, the session's life and end, its events, its writes and its screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <set>

#include "mission/pending_prompts.hpp"
#include "session_fixture.hpp"
#include "terminal/flow_window.hpp"
#include "terminal/pty_reader_loop.hpp"
#include "terminal/pty_writer.hpp"
#include "terminal/run_end.hpp"
#include "terminal/session_events.hpp"
#include "terminal/session_members.hpp"

namespace varnolt {
namespace {

using testing::eventually;
using testing::our_children;
using testing::process_state;
using testing::ProcState;
using testing::read_text;
using testing::SessionTest;

using Strings = std::vector<std::string>;

struct StartCase {
  const char* name;
  const char* provider;
  std::optional<std::string> uuid;
  bool resume;
  const char* settings;  // the providers map of the settings
  Strings argv;
  Strings env;  // entries that must be in the program's environment
};

class CommandLines : public SessionTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(CommandLines, TheProgramGetsTheArgumentsAndEnvironmentOfItsStoredOptions) {
  const StartCase& c = GetParam();
  const Json providers = parse_json(c.settings).value();
  state_->settings.with([&](AppSettings& s) {
    for (auto it = providers.begin(); it != providers.end(); ++it) s.providers[it.key()] = it.value();
  });
  ASSERT_TRUE(start_agent("s1", c.provider, c.uuid, c.resume));
  long pid = ready("s1");
  EXPECT_EQ(fakes_.argv(c.provider, pid), c.argv);
  auto env = fakes_.env(c.provider, pid);
  for (const auto& pair : c.env) EXPECT_NE(std::find(env.begin(), env.end(), pair), env.end()) << pair;
}

INSTANTIATE_TEST_SUITE_P(
    Providers, CommandLines,
    ::testing::Values(StartCase{"claude_fresh",
                                "claude",
                                "U-1",
                                false,
                                R"j({"claude":{"model":" opus ","allowedTools":"Edit\nRead","env":"FOO = bar"}})j",
                                {"--session-id", "U-1", "--model", "opus", "--permission-mode", "default",
                                 "--allowedTools", "Edit,Read"},
                                {"FOO=bar"}},
                      StartCase{"claude_resumed",
                                "claude",
                                "U-1",
                                true,
                                R"j({"claude":{}})j",
                                {"--resume", "U-1", "--permission-mode", "default"},
                                {}},
                      StartCase{"claude_resume_without_id_and_bypass",
                                "claude",
                                std::nullopt,
                                true,
                                R"j({"claude":{"permissionMode":"plan","dangerous":true}})j",
                                {"--dangerously-skip-permissions"},
                                {}},
                      StartCase{"claude_entry_of_another_key_unused",
                                "claude",
                                std::nullopt,
                                false,
                                R"j({"Claude":{"model":"x"},"codex":{"model":"y"}})j",
                                {"--permission-mode", "default"},
                                {}},
                      StartCase{"codex_resume_last_and_bypass",
                                "codex",
                                "U-1",
                                true,
                                R"j({"codex":{"sandbox":"read-only","fullAuto":true,"dangerous":true,"model":"o4"}})j",
                                {"resume", "--last", "--model", "o4", "--dangerously-bypass-approvals-and-sandbox"},
                                {}},
                      StartCase{"opencode_continue_and_permission_env",
                                "opencode",
                                std::nullopt,
                                true,
                                R"j({"opencode":{"dangerous":true,"agent":"build"}})j",
                                {"--continue", "--agent", "build"},
                                {R"j(OPENCODE_PERMISSION={"*":"allow"})j", "TERM=xterm-256color"}},
                      StartCase{"gemini_ignores_resume",
                                "gemini",
                                "U-1",
                                true,
                                R"j({"gemini":{"approvalMode":"yolo","includeDirectories":["/a"," "]}})j",
                                {"--approval-mode", "yolo", "--include-directories", "/a"},
                                {}},
                      StartCase{"vibe_extra_arguments_verbatim",
                                "vibe",
                                std::nullopt,
                                false,
                                R"j({"vibe":{"extraArgs":"--a b\n\n$(touch x)","env":{"Z":"1 2"}}})j",
                                {"--a b", "$(touch x)"},
                                {"Z=1 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

class Sessions : public SessionTest {};

TEST_F(Sessions, StartsInTheWorkingFolderAtThePagesSize) {
  auto folder = fakes_.dir() / "dossier été";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(start_agent("s1", "claude", std::nullopt, false, Target::local(), 100, 30, folder.string()));
  long pid = ready("s1");
  EXPECT_EQ(read_text(fakes_.record("claude", pid, "cwd")), folder.string() + "\n");
  EXPECT_EQ(read_text(fakes_.record("claude", pid, "size")), "30 100\n");
  auto meta = state_->screens->meta("s1");
  ASSERT_TRUE(meta);
  EXPECT_EQ(*meta, std::make_pair(std::string("claude"), folder.string()));
}

TEST_F(Sessions, ResizeReachesTheProgramOfAgentsAndShells) {
  ASSERT_TRUE(start_agent("agent"));
  ASSERT_TRUE(start_shell("shell"));
  ready("agent");
  ready("shell");
  for (const char* id : {"agent", "shell"}) {
    ASSERT_TRUE(pty_resize(*state_, id, 120, 40));
    type(id, "size");
    EXPECT_TRUE(wait_output(id, "SIZE 40 120")) << output(id);
  }
}

TEST_F(Sessions, KillEndsTheWholeSessionIncludingAJobThatIgnoresHangUp) {
  ASSERT_TRUE(start_agent("s1"));
  long pid = ready("s1");
  type("s1", "bg");
  ASSERT_TRUE(wait_output("s1", "BG "));
  ASSERT_TRUE(wait_output("s1", "\n"));
  long job = std::stol(output("s1").substr(output("s1").find("BG ") + 3));
  ASSERT_EQ(process_state(static_cast<pid_t>(job)), ProcState::alive);
  queue_pending_prompt(*state_->pending_prompts, "s1", "hello", true);
  supervise("s1");
  supervise("other");
  ASSERT_TRUE(supervised("s1"));

  pty_kill(*state_, "s1");
  EXPECT_EQ(table_size(), 0u);
  EXPECT_FALSE(supervised("s1"));
  EXPECT_TRUE(supervised("other"));
  EXPECT_FALSE(state_->screens->meta("s1"));
  EXPECT_TRUE(state_->pending_prompts->copy().empty());
  auto gone = [&] {
    return process_state(static_cast<pid_t>(pid)) == ProcState::gone &&
           process_state(static_cast<pid_t>(job)) == ProcState::gone;
  };
  EXPECT_TRUE(eventually(gone)) << "something of the session is left";
  EXPECT_TRUE(eventually([] { return our_children().empty(); })) << "no zombie";
  EXPECT_TRUE(eventually([&] { return exited("s1"); }));
  EXPECT_EQ(pty_write(*state_, "s1", "x").error(), "session PTY inconnue");
}

// The program of a killed session ends only when its job, which ignores the hang-up and keeps
// the terminal open, is killed after the grace; meanwhile the page started a new session under
// the same id. The old session's end must leave the new one's screen, record, queue item and
// first prompt, and tell the page nothing of the id.
TEST_F(Sessions, ASlowToEndSessionLeavesTheNewSessionUnderItsIdAlone) {
  ASSERT_TRUE(start_agent("s1"));
  const auto old_program = static_cast<pid_t>(ready("s1"));
  type("s1", "bg");
  ASSERT_TRUE(wait_output("s1", "BG "));
  ASSERT_TRUE(eventually([&] { return output("s1").find('\n', output("s1").find("BG ")) != std::string::npos; }));
  const auto job = static_cast<pid_t>(std::stol(output("s1").substr(output("s1").find("BG ") + 3)));

  pty_kill(*state_, "s1");
  ASSERT_TRUE(start_agent("s1", "codex"));
  ASSERT_TRUE(eventually([&] { return fakes_.starts("codex") == 1; }));
  queue_pending_prompt(*state_->pending_prompts, "s1", "hello", true);
  supervise("s1");
  ASSERT_EQ(process_state(job), ProcState::alive) << "the old session has not ended yet";

  ASSERT_TRUE(eventually([&] { return process_state(job) == ProcState::gone; }));
  // The old reader reaps its program once its end is told: its end has run when it is reaped.
  ASSERT_TRUE(eventually([&] { return process_state(old_program) == ProcState::gone; }));
  auto meta = state_->screens->meta("s1");
  ASSERT_TRUE(meta.has_value());
  EXPECT_EQ(meta->first, "codex");
  EXPECT_TRUE(supervised("s1"));
  EXPECT_EQ(state_->pending_prompts->copy().count("s1"), 1u);
  EXPECT_FALSE(exited("s1")) << "the page's new terminal of the id is told no end";
  EXPECT_TRUE(app_->events_named("agent:gone").empty());
  EXPECT_TRUE(pty_write(*state_, "s1", "x"));
}

// The old program of a killed id outlives the kill for its grace and keeps writing, while a new
// session already holds the id: what it writes goes neither to the new session's screen (where
// mission control would answer a menu it drew into the new program) nor to the page as output
// of the id.
TEST_F(Sessions, WhatAKilledProgramStillWritesReachesNeitherTheNewScreenNorThePage) {
  ASSERT_TRUE(start_agent("s1"));
  const auto old_program = static_cast<pid_t>(ready("s1"));
  const auto counted = fakes_.dir() / "chatter";
  type("s1", "chatter " + counted.string());
  ASSERT_TRUE(wait_output("s1", "CHATTER "));
  const auto job = static_cast<pid_t>(std::stol(output("s1").substr(output("s1").find("CHATTER ") + 8)));

  pty_kill(*state_, "s1");
  const std::size_t written_at_kill = read_text(counted).size();
  ASSERT_TRUE(start_agent("s1", "codex"));
  ASSERT_TRUE(eventually([&] { return output("s1").find("READY codex") != std::string::npos; }));
  const std::size_t new_start = output("s1").find("READY codex");
  ASSERT_TRUE(eventually([&] { return process_state(job) == ProcState::gone; }));
  ASSERT_TRUE(eventually([&] { return process_state(old_program) == ProcState::gone; }));  // its reader has ended
  ASSERT_GT(read_text(counted).size(), written_at_kill) << "the old job wrote nothing after the kill";

  for (const auto& line : state_->screens->lines("s1")) EXPECT_EQ(line.find("CHATTER"), std::string::npos) << line;
  EXPECT_EQ(output("s1").find("CHATTER", new_start), std::string::npos) << output("s1").substr(new_start);
  ASSERT_TRUE(state_->screens->meta("s1"));
  EXPECT_EQ(state_->screens->meta("s1")->first, "codex");
  type("s1", "hello");
  EXPECT_TRUE(wait_output("s1", "GOT:hello")) << "the new session works on";
}

// A job that ignores SIGHUP and no longer holds the terminal (`nohup cmd >/dev/null 2>&1 &`) is
// found only by its session id; it used to survive every kill, also one made long after the
// program itself had ended and been reaped.
class KillDetachedJob : public SessionTest, public ::testing::WithParamInterface<bool> {};

TEST_P(KillDetachedJob, KillEndsAJobThatLeftTheTerminal) {
  const bool program_ends_first = GetParam();
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  type("s1", "detach");
  ASSERT_TRUE(wait_output("s1", "DETACHED "));
  ASSERT_TRUE(eventually([&] { return output("s1").find('\n', output("s1").find("DETACHED ")) != std::string::npos; }));
  const auto job = static_cast<pid_t>(std::stol(output("s1").substr(output("s1").find("DETACHED ") + 9)));
  if (program_ends_first) {
    type("s1", "exit 0");
    ASSERT_TRUE(eventually([&] { return exited("s1"); })) << "the job keeps no terminal open";
  }
  ASSERT_EQ(process_state(job), ProcState::alive);
  pty_kill(*state_, "s1");
  EXPECT_TRUE(eventually([&] { return process_state(job) == ProcState::gone; })) << "the job outlived its session";
}

INSTANTIATE_TEST_SUITE_P(ProgramRunningOrEnded, KillDetachedJob, ::testing::Bool());

// Jobs that leave their session and their terminal (a session of their own, as claude runs each
// command) and ignore the hang-up are found only by the mark their session gave its programs.
class SessionJobs : public SessionTest {
 protected:
  // Starts an agent whose program starts such a job; answers the job's pid.
  pid_t agent_with_job(const std::string& id) {
    EXPECT_TRUE(start_agent(id));
    ready(id);
    type(id, "setsid");
    EXPECT_TRUE(eventually([&] {
      auto text = output(id);
      auto at = text.find("SETSID ");
      return at != std::string::npos && text.find('\n', at) != std::string::npos;
    })) << output(id);
    auto text = output(id);
    return static_cast<pid_t>(std::stol(text.substr(text.find("SETSID ") + 7)));
  }
  static std::string mark_of(pid_t pid) {
    for (const auto& entry : testing::split_nul(testing::read_proc_text("/proc/" + std::to_string(pid) + "/environ")))
      if (entry.starts_with(std::string(kSessionMarkVariable) + "=")) return entry;
    return "";
  }
  static bool gone(pid_t pid) { return process_state(pid) == ProcState::gone; }
  // The jobs are not our children: whatever a failed test leaves is ended here, by its pid.
  void TearDown() override {
    SessionTest::TearDown();
    for (pid_t job : jobs_)
      if (!gone(job)) ::kill(job, SIGKILL);
  }
  std::vector<pid_t> jobs_;
};

TEST_F(SessionJobs, EndingASessionEndsItsJobInASessionOfItsOwnAndNoOtherSessionsJob) {
  const pid_t kept = agent_with_job("kept");
  const pid_t job = agent_with_job("ended");
  jobs_ = {kept, job};
  ASSERT_FALSE(gone(job));
  EXPECT_NE(mark_of(job), "") << "the job inherits its session's mark";
  EXPECT_NE(mark_of(job), mark_of(kept)) << "each session has its own";
  pty_kill(*state_, "ended");
  EXPECT_TRUE(eventually([&] { return gone(job); })) << "the job outlived its session";
  EXPECT_TRUE(eventually([&] { return exited("ended"); }));
  // The ended session's kill came after its grace: a job taken for one of its would be gone by now.
  EXPECT_FALSE(gone(kept)) << "the job of an open tab was ended";
}

TEST_F(SessionJobs, KillAllEndsTheJobsOfEverySession) {
  const pid_t a = agent_with_job("a");
  const pid_t b = agent_with_job("b");
  jobs_ = {a, b};
  std::ostringstream err;
  pty_kill_all(*state_, err);
  EXPECT_TRUE(eventually([&] { return gone(a) && gone(b); }));
}

TEST_F(SessionJobs, TheRunsEndEndsEverySessionAndEveryJobOfItBeforeItReturns) {
  const pid_t open = agent_with_job("open");
  const pid_t closing = agent_with_job("closing");
  jobs_ = {open, closing};
  // A tab closed just before the window: its batch is still in its grace when the run ends.
  pty_kill(*state_, "closing");
  end_run(*state_);
  EXPECT_EQ(table_size(), 0u);
  // SIGKILL is sent before end_run returns: nothing of either may still run, nor come back.
  EXPECT_TRUE(eventually([&] { return gone(open) && gone(closing); }));
}

// Whether a descriptor of this process is on the controlling side of terminal /dev/pts/<index>.
bool holds_terminal(const std::string& index) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/fdinfo", ec), end; !ec && it != end; it.increment(ec))
    if (read_text(it->path()).find("tty-index:\t" + index + "\n") != std::string::npos) return true;
  return false;
}

// A shell tab ends as a terminal window does: the shell gets the hang-up and hands it on to the
// jobs it owns; what the user detached from it (nohup, setsid, disown) lives on, past the end of
// the session's ending (every descriptor of its terminal closed), as it would in a terminal.
TEST_F(SessionJobs, AShellTabEndsAsATerminalWindowDoesAndWhatTheUserDetachedLivesOn) {
  ::setenv("SHELL", "/bin/bash", 1);
  ASSERT_TRUE(start_shell("sh"));
  const auto pid_file = fakes_.dir() / "setsid.pid";
  type("sh", "echo TTY=$(tty)");
  type("sh", "nohup sleep 300 >/dev/null 2>&1 & echo NOHUP=$!");
  type("sh", "setsid sh -c 'echo $$ >" + pid_file.string() + "; exec sleep 300' </dev/null >/dev/null 2>&1 &");
  type("sh",
       "while [ ! -s " + pid_file.string() + " ]; do sleep 0.01; done; echo SETSID=$(cat " + pid_file.string() + ")");
  type("sh", "sleep 300 & disown; echo DISOWNED=$!");
  type("sh", "sleep 300 & echo OWNED=$!");
  std::map<std::string, std::string> told;
  ASSERT_TRUE(eventually([&] {
    const std::string text = output("sh");
    for (const char* key : {"TTY", "NOHUP", "SETSID", "DISOWNED", "OWNED"}) {
      // The value, as the shell prints it at the start of a line, not as the typed line echoes it.
      const std::string at = std::string(key) + "=";
      auto from = text.find(at);
      while (from != std::string::npos && (from == 0 || (text[from - 1] != '\r' && text[from - 1] != '\n')))
        from = text.find(at, from + 1);
      if (from == std::string::npos) return false;
      const auto stop = text.find_first_of("\r\n", from + at.size());
      if (stop == std::string::npos) return false;
      told[key] = text.substr(from + at.size(), stop - from - at.size());
    }
    return true;
  })) << output("sh");
  const std::string tty = told["TTY"];
  ASSERT_TRUE(tty.starts_with("/dev/pts/")) << tty;
  const std::string index = tty.substr(9);
  const pid_t owned = std::stoi(told["OWNED"]);
  jobs_ = {static_cast<pid_t>(std::stoi(told["NOHUP"])), static_cast<pid_t>(std::stoi(told["SETSID"])),
           static_cast<pid_t>(std::stoi(told["DISOWNED"])), owned};
  for (pid_t job : jobs_) ASSERT_FALSE(gone(job)) << job;
  ASSERT_TRUE(holds_terminal(index));

  pty_kill(*state_, "sh");
  EXPECT_TRUE(eventually([&] { return exited("sh"); }));
  EXPECT_TRUE(eventually([&] { return gone(owned); })) << "the shell's own job outlived the hang-up";
  EXPECT_TRUE(eventually([&] { return !holds_terminal(index); })) << "the session's ending never ended";
  for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(gone(jobs_[i])) << "a detached job was ended: " << jobs_[i];
}

TEST_F(Sessions, KillAllEndsEverySessionAndCountsThemOnStandardError) {
  ASSERT_TRUE(start_agent("a"));
  ASSERT_TRUE(start_agent("b", "codex"));
  ASSERT_TRUE(start_shell("c"));
  std::vector<long> pids{ready("a"), ready("b"), ready("c")};
  queue_pending_prompt(*state_->pending_prompts, "a", "go", false);
  queue_pending_prompt(*state_->pending_prompts, "nobody", "go", false);
  supervise("a");
  supervise("nobody");

  std::ostringstream err;
  pty_kill_all(*state_, err);
  EXPECT_EQ(err.str(), "[pty] reset au boot : 3 session(s) PTY orpheline(s) tuée(s)\n");
  EXPECT_EQ(table_size(), 0u);
  EXPECT_TRUE(state_->screens->ids().empty());
  EXPECT_TRUE(state_->pending_prompts->copy().empty());
  EXPECT_FALSE(supervised("a") || supervised("nobody"));
  EXPECT_TRUE(eventually(
      [&] { return std::all_of(pids.begin(), pids.end(), [](long p) { return process_state(p) == ProcState::gone; }); },
      std::chrono::seconds(2)));

  // With no session: no line, but screens and prompts are still emptied.
  state_->screens->register_screen("left", "claude", "/w", 24, 80);
  queue_pending_prompt(*state_->pending_prompts, "left", "go", false);
  supervise("left");
  std::ostringstream quiet;
  pty_kill_all(*state_, quiet);
  EXPECT_EQ(quiet.str(), "");
  EXPECT_FALSE(supervised("left"));
  EXPECT_TRUE(state_->screens->ids().empty());
  EXPECT_TRUE(state_->pending_prompts->copy().empty());
}

TEST_F(Sessions, AnAgentsEndSendsGoneThenExitAfterItsLastDataAShellOnlyExit) {
  ASSERT_TRUE(start_agent("agent"));
  ASSERT_TRUE(start_shell("shell"));
  ready("agent");
  ready("shell");
  queue_pending_prompt(*state_->pending_prompts, "agent", "first", true);
  supervise("agent");
  for (const char* id : {"agent", "shell"}) {
    type(id, "print bye\\n");
    type(id, "exit 0");
  }
  ASSERT_TRUE(eventually([&] { return exited("agent") && exited("shell"); }));

  auto agent = events_of("agent");
  ASSERT_GE(agent.size(), 3u);
  EXPECT_EQ(agent[agent.size() - 2].name, "agent:gone");
  EXPECT_EQ(agent.back().name, "pty:exit");
  for (std::size_t i = 0; i + 2 < agent.size(); ++i) EXPECT_EQ(agent[i].name, "pty:data");
  EXPECT_NE(output("agent").find("bye"), std::string::npos);
  EXPECT_FALSE(state_->screens->meta("agent")) << "the screen goes with the output";
  EXPECT_FALSE(supervised("agent"));
  EXPECT_TRUE(state_->pending_prompts->copy().empty());

  auto shell = events_of("shell");
  EXPECT_EQ(shell.back().name, "pty:exit");
  EXPECT_EQ(std::count_if(shell.begin(), shell.end(), [](auto& e) { return e.name != "pty:data"; }), 1);

  // The entries stay until killed; starting the same ids again starts nothing.
  EXPECT_EQ(table_size(), 2u);
  ASSERT_TRUE(start_agent("agent"));
  ASSERT_TRUE(start_shell("shell"));
  EXPECT_EQ(fakes_.starts("claude"), 1u);
  EXPECT_EQ(fakes_.starts("fake_agent"), 1u);
  EXPECT_FALSE(state_->screens->meta("agent"));
}

TEST_F(Sessions, StartingARunningIdAgainChangesNothing) {
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  ASSERT_TRUE(start_agent("s1", "codex", std::nullopt, false, Target::local(), 80, 24, "/"));
  EXPECT_EQ(fakes_.starts("claude"), 1u);
  EXPECT_EQ(fakes_.starts("codex"), 0u);
  EXPECT_EQ(state_->screens->meta("s1")->first, "claude");
  EXPECT_EQ(table_size(), 1u);
}

TEST_F(Sessions, ACharacterSplitBetweenReadsArrivesWholeOnlyInvalidBytesAreReplaced) {
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  type("s1", "split");
  ASSERT_TRUE(wait_output("s1", "a"));
  type("s1", "go");
  ASSERT_TRUE(wait_output("s1", "b\r\n"));
  const std::string replacement = "\xEF\xBF\xBD";
  for (auto& e : events_of("s1")) {
    if (e.name == "pty:data") {
      EXPECT_EQ(e.payload["data"].get<std::string>().find(replacement), std::string::npos);
    }
  }
  EXPECT_NE(output("s1").find("a\xC3\xA9"
                              "b"),
            std::string::npos);

  type("s1", "print [\\xff\\xc3(]");
  EXPECT_TRUE(wait_output("s1", "[" + replacement + replacement + "(]"));
}

TEST_F(Sessions, TheScreenHoldsAReadBeforeItsEventIsSent) {
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  for (int i = 0; i < 20; ++i) {
    auto before = app_->events().size();
    std::string word = "w" + std::to_string(i);
    type("s1", "print " + word);
    ASSERT_TRUE(wait_output("s1", word));
    // The event carrying the word was sent after the feed: the screen shows it by now.
    std::string screen;
    for (auto& line : state_->screens->lines("s1")) screen += line;
    EXPECT_NE(screen.find(word), std::string::npos) << before;
  }
}

TEST_F(Sessions, UnknownProviderFailsAndLeavesNothingOfTheId) {
  queue_pending_prompt(*state_->pending_prompts, "s1", "queued before", false);
  supervise("s1");
  for (const char* provider : {"Claude", "", " claude"}) {
    auto status = start_agent("s1", provider);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), std::string("provider inconnu : ") + provider);
  }
  EXPECT_FALSE(state_->screens->meta("s1"));
  EXPECT_TRUE(state_->pending_prompts->copy().empty());
  EXPECT_FALSE(supervised("s1"));
  EXPECT_EQ(table_size(), 0u);
  EXPECT_TRUE(our_children().empty());
}

TEST_F(Sessions, AMissingFolderFailsTheStartWithTheSystemsText) {
  auto missing = (fakes_.dir() / "gone").string();
  auto agent = start_agent("a", "claude", std::nullopt, false, Target::local(), 80, 24, missing);
  ASSERT_FALSE(agent);
  EXPECT_EQ(agent.error(), "No such file or directory (" + missing + ")");
  EXPECT_FALSE(state_->screens->meta("a"));
  auto shell = start_shell("b", Target::local(), missing);
  ASSERT_FALSE(shell);
  EXPECT_EQ(table_size(), 0u);
}

TEST_F(Sessions, AValueHoldingNulRefusesTheStart) {
  state_->settings.with([](AppSettings& s) { s.providers["claude"] = Json{{"model", std::string("a\0b", 3)}}; });
  auto status = start_agent("s1");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "caractère NUL refusé dans un argument");
  EXPECT_EQ(fakes_.starts("claude"), 0u);
  EXPECT_FALSE(state_->screens->meta("s1"));
}

class StartSteps : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(StartSteps, AFailureAfterTheSpawnKillsAndReapsTheProgramBeforeAnswering) {
  pid_t spawned = 0;
  const std::string step = GetParam();
  set_pty_start_fault_for_tests([&](std::string_view at, pid_t child) -> std::optional<std::string> {
    spawned = child;
    if (at == step) return "échec injecté";
    return std::nullopt;
  });
  queue_pending_prompt(*state_->pending_prompts, "s1", "hello", false);
  auto status = start_agent("s1");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "échec injecté");
  ASSERT_NE(spawned, 0);
  EXPECT_EQ(process_state(spawned), ProcState::gone) << "killed and reaped before the answer";
  EXPECT_TRUE(our_children().empty());
  EXPECT_EQ(table_size(), 0u);
  EXPECT_FALSE(state_->screens->meta("s1"));
  EXPECT_TRUE(state_->pending_prompts->copy().empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, StartSteps, ::testing::Values("reader", "writer", "thread"));

TEST_F(Sessions, WritesToAProgramThatDoesNotReadNeverBlockAndFailOnlyWhenTheQueueIsFull) {
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  type("s1", "deaf");
  ASSERT_TRUE(wait_output("s1", "DEAF"));
  const std::string chunk(std::size_t{64} * 1024, 'x');
  Status status;
  int writes = 0;
  while (writes < 100 && (status = pty_write(*state_, "s1", chunk))) ++writes;
  ASSERT_FALSE(status) << "the queue is bounded";
  EXPECT_EQ(status.error(), kWriteQueueFullText);
  EXPECT_GE(writes, static_cast<int>(kWriteQueueBound / chunk.size()));
  // The table is not held by the stuck session: another session is written at once.
  ASSERT_TRUE(start_shell("other"));
  ready("other");
  type("other", "still here");
  EXPECT_TRUE(wait_output("other", "GOT:still here"));
}

TEST_F(Sessions, QueuedWritesReachTheProgramWholeAndInOrder) {
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  const int count = 400;
  const std::string file = (fakes_.dir() / "received").string();
  std::string expected;
  for (int i = 0; i < count; ++i)
    expected += "<" + std::to_string(i) + std::string(700, static_cast<char>('a' + i % 26)) + ">";
  type("s1", "raw " + std::to_string(expected.size()) + " " + file);
  ASSERT_TRUE(wait_output("s1", "RAW"));
  // Written far faster than the program reads: most of it waits in the session's queue.
  for (int i = 0; i < count; ++i) {
    std::string piece = "<" + std::to_string(i) + std::string(700, static_cast<char>('a' + i % 26)) + ">";
    ASSERT_TRUE(pty_write(*state_, "s1", piece)) << i;
  }
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(read_text(file), expected);
}

TEST_F(Sessions, WriteAndResizeOfAnUnknownIdFailKillStillForgetsIt) {
  EXPECT_EQ(pty_write(*state_, "none", "x").error(), "session PTY inconnue");
  EXPECT_EQ(pty_resize(*state_, "none", 80, 24).error(), "session PTY inconnue");
  state_->screens->register_screen("none", "claude", "/w", 24, 80);
  queue_pending_prompt(*state_->pending_prompts, "none", "p", false);
  supervise("none");
  pty_kill(*state_, "none");
  EXPECT_FALSE(supervised("none"));
  EXPECT_FALSE(state_->screens->meta("none"));
  EXPECT_TRUE(state_->pending_prompts->copy().empty());
}

TEST_F(Sessions, WslAgentLineKeepsEveryValueOneLiteralWord) {
  state_->settings.with([](AppSettings& s) {
    s.providers["claude"] = Json{{"appendSystemPrompt", "`touch m1` $(touch m2) it's \"q\""}, {"env", "X=1 2"}};
  });
  auto folder = fakes_.dir() / "wsl";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(start_agent("s1", "claude", "U", false, Target::wsl("Ubuntu"), 80, 24, folder.string()));
  long pid = ready("s1");
  EXPECT_EQ(fakes_.argv("claude", pid), (Strings{"--session-id", "U", "--permission-mode", "default",
                                                 "--append-system-prompt", "`touch m1` $(touch m2) it's \"q\""}));
  auto env = fakes_.env("claude", pid);
  EXPECT_NE(std::find(env.begin(), env.end(), "X=1 2"), env.end());
  EXPECT_EQ(read_text(fakes_.record("claude", pid, "cwd")), folder.string() + "\n");
  EXPECT_EQ(read_text(fakes_.dir() / "wsl.distro"), "Ubuntu\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "m1"));
  EXPECT_FALSE(std::filesystem::exists(folder / "m2"));
}

TEST_F(Sessions, WslShellRunsTheDistributionsBash) {
  ASSERT_TRUE(start_shell("s1", Target::wsl("Debian")));
  type("s1", "echo sum-$((40+2))");
  EXPECT_TRUE(wait_output("s1", "sum-42")) << output("s1");
  EXPECT_TRUE(eventually([&] { return read_text(fakes_.dir() / "wsl.distro") == "Debian\n"; }));
}

// A host whose event queue is bounded in bytes, delivered by a slow consumer: emit_bounded waits
// while the undelivered data is over the bound, as the real host does.
class BoundedHost : public testing::RecordingAppHandle {
 public:
  static constexpr std::size_t kBound = std::size_t{64} * 1024;
  BoundedHost() {
    std::thread([this] {
      while (true) {
        std::unique_lock lock(mutex_);
        if (undelivered_ > 0) undelivered_ -= std::min<std::size_t>(undelivered_, 4096);
        room_.notify_all();
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }).detach();
  }
  void emit(std::string_view event, const Json& payload) override {
    add(payload);
    RecordingAppHandle::emit(event, payload);
  }
  void emit_bounded(std::string_view event, const Json& payload) override {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return undelivered_ <= kBound; });
    }
    emit(event, payload);
  }
  std::size_t peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  void add(const Json& payload) {
    std::lock_guard lock(mutex_);
    undelivered_ += to_compact_json(payload).size();
    peak_ = std::max(peak_, undelivered_);
  }
  std::mutex mutex_;
  std::condition_variable room_;
  std::size_t undelivered_ = 0;
  std::size_t peak_ = 0;
};

class FloodSessions : public SessionTest {
 protected:
  testing::RecordingAppHandle* make_app() override { return host_ = new BoundedHost; }
  BoundedHost* host_ = nullptr;
};

TEST_F(FloodSessions, AFloodingProgramWaitsForThePageNothingIsLostOrReordered) {
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  const int lines = 150000;
  type("s1", "flood " + std::to_string(lines));
  std::string expected;
  for (int i = 1; i <= lines; ++i) expected += std::to_string(i) + "\r\n";
  ASSERT_TRUE(eventually([&] { return output("s1").find(expected) != std::string::npos; }, std::chrono::seconds(60)));
  // One pass's event (a little more as JSON: each line's CR LF is escaped) at most beyond the bound.
  EXPECT_LE(host_->peak(), BoundedHost::kBound + kEventChunk * 3 / 2);
  for (auto& e : events_of("s1")) {
    if (e.name == "pty:data") {
      EXPECT_LE(e.payload["data"].get<std::string>().size(), kEventChunk);
    }
  }
}

// The page's side of flow control played by the test: it acknowledges the "pty:data" events of a
// session that it has seen, as the page does once its terminal has processed them.
class FlowSessions : public SessionTest {
 protected:
  void acknowledge_seen(const std::string& id) {
    std::size_t seen = 0;
    for (auto& e : app_->events_named("pty:data"))
      if (e.payload["id"] == id) ++seen;
    auto acked = pty_ack(*state_, id, static_cast<std::uint32_t>(seen - acknowledged_[id]));
    ASSERT_TRUE(acked) << acked.error();
    acknowledged_[id] = seen;
  }
  std::size_t unacknowledged(const std::string& id) { return state_->flows.find(id)->unacknowledged_bytes(); }
  std::size_t window(const std::string& id) { return state_->flows.find(id)->window_bytes(); }
  // Starts a flood in an acknowledged agent session and waits until its reader is held back:
  // waiting for room, with everything it read before already handed on.
  void flood_until_held(const std::string& id, int lines) {
    ASSERT_TRUE(start_agent(id));
    ready(id);
    acknowledge_seen(id);
    type(id, "flood " + std::to_string(lines));
    ASSERT_TRUE(eventually([&] { return state_->flows.find(id)->holding(); })) << unacknowledged(id);
  }
  std::map<std::string, std::size_t> acknowledged_;
};

TEST_F(FlowSessions, AnAcknowledgedSessionStopsReadingAtItsWindowAndResumesInOrderOnAcknowledgements) {
  const int lines = 200000;  // about 1.3 MB, five windows
  flood_until_held("s1", lines);
  const auto held_at = output("s1").size();
  EXPECT_GT(unacknowledged("s1"), window("s1"));
  EXPECT_LE(unacknowledged("s1"), window("s1") + kReadBatch) << "at most one read pass beyond the window";
  ASSERT_TRUE(start_shell("quiet"));
  EXPECT_TRUE(wait_output("quiet", "READY")) << "another session is not held back";
  EXPECT_TRUE(state_->flows.find("s1")->holding());
  EXPECT_EQ(output("s1").size(), held_at) << "nothing is read while the page is a window behind";

  std::string expected;
  for (int i = 1; i <= lines; ++i) expected += std::to_string(i) + "\r\n";
  std::size_t peak = 0;
  ASSERT_TRUE(eventually(
      [&] {
        peak = std::max(peak, unacknowledged("s1"));
        acknowledge_seen("s1");
        return output("s1").find(expected) != std::string::npos;
      },
      std::chrono::seconds(60)));
  EXPECT_LE(peak, kFlowWindowMax + kReadBatch);
}

// A session's output is held by the host until the page tells that one of its terminals shows the
// session, and again once it tells the terminal is hidden.
TEST_F(FlowSessions, ASessionsOutputIsHeldUntilThePageShowsItAndOnceItHidesIt) {
  auto lanes_of = [&](const std::string& needle) {
    std::set<OutputLane> lanes;
    for (auto& e : events_of("s1"))
      if (e.name == "pty:data" && e.payload["data"].get<std::string>().find(needle) != std::string::npos)
        lanes.insert(e.lane);
    return lanes;
  };
  ASSERT_TRUE(start_shell("s1"));
  ASSERT_TRUE(wait_output("s1", "READY"));
  EXPECT_EQ(lanes_of("READY"), std::set<OutputLane>{OutputLane::held});
  ASSERT_TRUE(pty_show(*state_, "s1", true));
  type("s1", "shown-now");
  ASSERT_TRUE(wait_output("s1", "GOT:shown-now"));
  EXPECT_FALSE(lanes_of("GOT:shown-now").contains(OutputLane::held));
  ASSERT_TRUE(pty_show(*state_, "s1", false));
  type("s1", "hidden-again");
  ASSERT_TRUE(wait_output("s1", "GOT:hidden-again"));
  EXPECT_EQ(lanes_of("GOT:hidden-again"), std::set<OutputLane>{OutputLane::held});
  EXPECT_EQ(pty_show(*state_, "nobody", true).error(), kUnknownSessionText);
}

TEST_F(FlowSessions, ASessionKilledWhileHeldBackStillTellsItsExitAndIsReaped) {
  flood_until_held("s1", 2000000);
  pty_kill(*state_, "s1");
  EXPECT_TRUE(eventually([&] { return exited("s1"); }));
  EXPECT_EQ(pty_ack(*state_, "s1", 1).error(), kUnknownSessionText) << "a killed session takes no acknowledgement";
  // The fixture's end checks that the program was reaped.
}

}  // namespace
}  // namespace varnolt
