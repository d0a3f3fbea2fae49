// What a start does about the jobs that earlier runs left: those of a run that was killed are
// ended; those of another live instance, and copies of the killed run's mark held by another
// user, are left running.
#include "terminal/run_end.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "pty_fixture.hpp"
#include "support/temp_home.hpp"
#include "sys/spawn.hpp"
#include "terminal/session_members.hpp"

namespace varnolt {
namespace {

using testing::eventually;
using testing::process_state;
using testing::ProcState;

// Whether pid's environment holds the pair `variable`.
bool carries(pid_t pid, const std::string& variable) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ");
  for (std::string pair; std::getline(file, pair, '\0');)
    if (pair == variable) return true;
  return false;
}

// A job that ignores the hang-up in a session of its own, carrying the mark; run as `as_user`
// when given (through setpriv). A child of the test: the test ends and reaps it by its pid.
pid_t start_job(const std::string& mark, std::optional<uid_t> as_user = std::nullopt) {
  SpawnSpec spec;
  spec.argv = {"bash", "-c", "trap '' HUP; exec sleep 300"};
  if (as_user) {
    const std::string id = std::to_string(*as_user);
    spec.argv.insert(spec.argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"});
  }
  spec.program = as_user ? "/usr/bin/setpriv" : "/bin/bash";
  spec.env = {std::string(kSessionMarkVariable) + "=" + mark, "PATH=/usr/bin:/bin"};
  auto pid = spawn_process(spec);
  EXPECT_TRUE(pid.has_value());
  if (!pid) return -1;
  // Until its exec the child still has the test's environment, with no mark to be found by.
  EXPECT_TRUE(eventually([&] { return carries(*pid, spec.env[0]); })) << "the job never carried its mark";
  return *pid;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

TEST(RunEnd, TheNextStartEndsTheJobsOfAKilledRunAndNoOneElses) {
  testing::TempDir dir;
  const auto folder = dir.path() / "runs";
  std::filesystem::create_directories(folder);
  const std::string killed = "0123456789abcdef0123456789abcdef";
  const std::string live = "fedcba9876543210fedcba9876543210";
  // The killed run left its record, unlocked; the live instance holds its own.
  std::ofstream(folder / killed).put('\n');
  std::ofstream(folder / live).put('\n');
  const auto locked = dir.path() / "locked";
  SpawnSpec holder_spec;
  holder_spec.program = "/usr/bin/flock";
  holder_spec.argv = {"flock",        "-o", (folder / live).string(), "sh", "-c", ": >\"$0\"; exec sleep 300",
                      locked.string()};
  holder_spec.env = {"PATH=/usr/bin:/bin"};
  const pid_t holder = spawn_process(holder_spec).value_or(-1);
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(locked); }));

  std::vector<pid_t> jobs;
  const pid_t left_by_killed = start_job(killed + "-3");
  const pid_t of_live = start_job(live + "-3");
  jobs = {left_by_killed, of_live};
  std::optional<pid_t> other_user;
  if (::geteuid() == 0) jobs.push_back(*(other_user = start_job(killed + "-3", 65534)));

  ASSERT_TRUE(start_run(folder));
  EXPECT_TRUE(eventually([&] { return process_state(left_by_killed) != ProcState::alive; }))
      << "the killed run's job outlived the next start";
  // The sweep's kill comes after its grace: a job taken with it would be ending by now.
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(folder / killed); }));
  EXPECT_EQ(process_state(of_live), ProcState::alive) << "another live instance's job was ended";
  if (other_user) {
    EXPECT_EQ(process_state(*other_user), ProcState::alive) << "another user's copy of a mark was taken";
  }
  EXPECT_TRUE(std::filesystem::exists(folder / live));
  EXPECT_TRUE(std::filesystem::exists(folder / run_token())) << "this run is recorded";

  for (pid_t job : jobs) {
    ::kill(job, SIGKILL);
    reap(job);
  }
  ::kill(-holder, SIGKILL);
  reap(holder);
}

}  // namespace
}  // namespace varnolt
