/*
 * Runs real child processes, mostly small sh scripts, through run_process and checks what comes
 * back: both captured streams and the exit status, or an error text when the program cannot be
 * started. The git and wsl specs have their program swapped for sh, so that a script can print the
 * environment it was given. A child that starts and then fails is still a value, so the tests
 * assert on the result itself before they read its fields.
 */
#include "sys/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "support/temp_home.hpp"

namespace varnolt {
namespace {

using testing::ScopedEnv;
using testing::TempDir;
using testing::TempHome;

// The script is the single argument after -c, so $$ inside it is the pid of the child itself.
ProcessSpec shell(const std::string& script) { return {.program = "sh", .args = {"-c", script}}; }

class ProcessTest : public ::testing::Test {
 protected:
  TempHome home;
};

TEST_F(ProcessTest, CapturesBothStreamsAndTheExitStatus) {
  auto run = run_process(shell("printf 'to out'; printf 'to err' >&2; exit 3"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "to out");
  EXPECT_EQ(run->err, "to err");
  EXPECT_EQ(run->exit_code, 3);
  EXPECT_FALSE(run->succeeded());
}

TEST_F(ProcessTest, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Far more than a pipe holds, on standard error first, so that a reader that drains standard
  // output only would wait forever.
  auto run = run_process(shell("head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; head -c 1000 /dev/zero >&2"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out.size(), 2000000u);
  // 3000000 + 1000: the last 1000 bytes come after all of standard output, so neither stream may
  // be given up early.
  EXPECT_EQ(run->err.size(), 3001000u);
  EXPECT_TRUE(run->succeeded());
}

TEST_F(ProcessTest, StandardInputIsDevNull) {
  // cat must meet end of file at once and add nothing to the link's target.
  auto run = run_process(shell("readlink /proc/self/fd/0; cat"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "/dev/null\n");
}

TEST_F(ProcessTest, ChildLeadsANewSessionWithoutControllingTerminal) {
  // Cutting at spaces counts the fields right because the command name in field 2, "(sh)", holds
  // none.
  auto run = run_process(shell("echo $$; cut -d' ' -f6,7 /proc/$$/stat"));
  ASSERT_TRUE(run) << run.error();
  auto nl = run->out.find('\n');
  std::string pid = run->out.substr(0, nl);
  // Session id equals the shell's pid; tty_nr is 0.
  EXPECT_EQ(run->out.substr(nl + 1), pid + " 0\n");
}

TEST_F(ProcessTest, OnlyTheStandardStreamsAreInherited) {
  int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // The child does have 0 to 2, so a lower number would prove nothing.
  ASSERT_GE(leaked, 3);
  auto run = run_process(shell("test -e /proc/$$/fd/" + std::to_string(leaked) + " && echo leaked || echo closed"));
  ::close(leaked);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "closed\n");
}

TEST_F(ProcessTest, EnvironmentIsEditedAsAsked) {
  ScopedEnv env;
  env.set("VARNOLT_KEPT", "kept");
  env.set("VARNOLT_REPLACED", "old");
  env.set("VARNOLT_REMOVED", "present");
  // Without a colon, ${NAME-unset} gives "unset" only for an absent variable; one merely emptied
  // would print nothing and fail.
  ProcessSpec spec = shell("echo \"$VARNOLT_KEPT|$VARNOLT_REPLACED|${VARNOLT_REMOVED-unset}|$VARNOLT_ADDED\"");
  spec.set_env = {{"VARNOLT_REPLACED", "new"}, {"VARNOLT_ADDED", "added"}};
  spec.unset_env = {"VARNOLT_REMOVED"};
  auto run = run_process(spec);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "kept|new|unset|added\n");
}

TEST_F(ProcessTest, GitNeverPromptsAndWslPrintsItsOwnEncoding) {
  ScopedEnv env;
  // Both variables start out with a value the expected output excludes, so inheriting them
  // unchanged would fail.
  env.set("WSL_UTF8", "1");
  env.set("GIT_TERMINAL_PROMPT", "1");
  ProcessSpec git = git_command({"-c", "echo \"$GIT_TERMINAL_PROMPT\""});
  git.program = "sh";  // the same environment, shown by a shell
  auto g = run_process(git);
  ASSERT_TRUE(g) << g.error();
  EXPECT_EQ(g->out, "0\n");
  EXPECT_EQ(git_command({}).program, "git");

  ProcessSpec wsl = wsl_command({"-c", "echo \"${WSL_UTF8-unset}\""});
  EXPECT_EQ(wsl.program, "wsl.exe");
  wsl.program = "sh";
  auto w = run_process(wsl);
  ASSERT_TRUE(w) << w.error();
  EXPECT_EQ(w->out, "unset\n");
}

TEST_F(ProcessTest, WorkingFolderIsSet) {
  TempDir dir;
  ProcessSpec spec = shell("pwd -P");
  // pwd -P resolves symbolic links, so the expected path must be resolved too.
  spec.cwd = std::filesystem::canonical(dir.path()).string();
  auto run = run_process(spec);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, *spec.cwd + "\n");
}

TEST_F(ProcessTest, ArgumentsReachTheProgramUnchanged) {
  // printf repeats its format for each argument, so the closing "||" is the bar after '" and the
  // bar after the empty argument.
  ProcessSpec spec{.program = "printf", .args = {"%s|", "-x", "a b", "$HOME", "'\"", ""}};
  auto run = run_process(spec);
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(run->out, "-x|a b|$HOME|'\"||");
}

TEST_F(ProcessTest, MissingProgramFailsWithTheSystemText) {
  auto run = run_process({.program = "varnolt-no-such-program"});
  ASSERT_FALSE(run);
  // A failed start is the error itself, not a result with a shell's exit code 127.
  EXPECT_EQ(run.error(), "No such file or directory");
}

TEST_F(ProcessTest, DeathBySignalIsNoSuccess) {
  auto run = run_process(shell("kill -KILL $$"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_FALSE(run->exit_code.has_value());
  EXPECT_FALSE(run->succeeded());
}

TEST_F(ProcessTest, GrandchildKeepingThePipesOpenDoesNotHoldTheCaller) {
  // The background sleep keeps both pipes open long after its parent has gone.
  auto run = run_process(shell("sleep 300 & echo $!"));
  ASSERT_TRUE(run) << run.error();
  EXPECT_TRUE(run->succeeded());
  pid_t sleeper = std::stoi(run->out);
  // kill takes 0 or a negative number as a process group, so only a positive pid may reach it.
  ASSERT_GT(sleeper, 0);
  ::kill(sleeper, SIGKILL);
}

}  // namespace
}  // namespace varnolt
