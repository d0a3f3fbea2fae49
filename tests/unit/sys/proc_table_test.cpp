// The machine's process table against real processes: what a live process answers, and that
// every read and signal of a process that has ended is an error value (never an exception, never
// an answer about a newer process under its pid).
#include "sys/proc_table.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "sys/spawn.hpp"

namespace varnolt {
namespace {

// Whether pid runs sleep yet: until its exec, a child still has the environment of the test.
bool runs_sleep(pid_t pid) {
  std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
  std::string first;
  std::getline(cmdline, first, '\0');
  return first == "sleep";
}

// A sleeping child of the test in a session of its own, with one variable set, answered once it
// runs sleep; ended and reaped by the test, by its pid.
pid_t start_sleeper(const std::string& variable) {
  SpawnSpec spec;
  spec.program = "/bin/sleep";
  spec.argv = {"sleep", "300"};
  spec.env = {variable, "PATH=/usr/bin:/bin"};
  auto pid = spawn_process(spec);
  EXPECT_TRUE(pid.has_value());
  if (!pid) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!runs_sleep(*pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(runs_sleep(*pid)) << "the sleeper never ran sleep";
  return *pid;
}

void end_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

dev_t device_of(const char* path) {
  struct stat st {};
  EXPECT_EQ(::stat(path, &st), 0);
  return st.st_rdev;
}

TEST(ProcTable, ALiveProcessAnswersItsSessionOwnerEnvironmentAndDescriptors) {
  ProcessTable& table = system_process_table();
  const pid_t pid = start_sleeper("MARK_UNDER_TEST=a=b");
  auto pids = table.pids();
  ASSERT_TRUE(pids) << pids.error();
  EXPECT_NE(std::find(pids->begin(), pids->end(), pid), pids->end());
  EXPECT_EQ(std::find(pids->begin(), pids->end(), ::getpid()), pids->end()) << "this process is left out";

  auto view = table.open(pid);
  ASSERT_TRUE(view) << view.error();
  auto stat = (*view)->stat();
  ASSERT_TRUE(stat) << stat.error();
  EXPECT_EQ(stat->session, pid) << "it leads a session of its own";
  EXPECT_NE(stat->state, 'Z');
  auto owner = (*view)->owner();
  ASSERT_TRUE(owner) << owner.error();
  EXPECT_EQ(owner->real, ::getuid());
  EXPECT_EQ(owner->effective, ::geteuid());
  EXPECT_EQ((*view)->start_environment("MARK_UNDER_TEST").value(), std::optional<std::string>("a=b"));
  EXPECT_EQ((*view)->start_environment("MARK_UNDER").value(), std::nullopt) << "a name is matched whole";
  EXPECT_EQ((*view)->start_environment("NOT_SET").value(), std::nullopt);
  auto held = (*view)->devices_held();
  ASSERT_TRUE(held) << held.error();
  auto holds = [&](const char* path) { return std::count(held->begin(), held->end(), device_of(path)) > 0; };
  EXPECT_EQ(holds("/dev/null"), true) << "its input is /dev/null";
  EXPECT_EQ(holds("/dev/zero"), false);

  ASSERT_TRUE((*view)->signal(SIGKILL));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST(ProcTable, EveryReadOfAProcessThatEndedAfterItWasOpenedIsAnError) {
  ProcessTable& table = system_process_table();
  const pid_t pid = start_sleeper("MARK_UNDER_TEST=1");
  auto view = table.open(pid);
  ASSERT_TRUE(view) << view.error();
  end_and_reap(pid);

  EXPECT_FALSE((*view)->stat());
  EXPECT_FALSE((*view)->owner());
  EXPECT_FALSE((*view)->start_environment("MARK_UNDER_TEST"));
  EXPECT_FALSE((*view)->devices_held());
  EXPECT_FALSE((*view)->signal(SIGKILL));
  EXPECT_FALSE(table.open(pid)) << "a vanished pid opens nothing";
}

}  // namespace
}  // namespace varnolt
