// The record of live runs: a run's record is never taken for ended while its run lives (in this
// process or another), and is handed over once that run has ended, however it ended.
#include "sys/run_record.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "support/temp_home.hpp"
#include "sys/spawn.hpp"

namespace varnolt {
namespace {

using testing::TempDir;

std::vector<std::string> ended_runs(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  auto swept = for_each_ended_run(folder, [&](const std::string& token) { out.push_back(token); });
  EXPECT_TRUE(swept) << swept.error();
  std::sort(out.begin(), out.end());
  return out;
}

TEST(RunRecord, ALiveRunsRecordIsLeftARecordNobodyHoldsIsHandedOverThenRemoved) {
  TempDir dir;
  const auto folder = dir.path() / "runs";
  auto mine = RunRecord::claim(folder, "live");
  ASSERT_TRUE(mine) << mine.error();
  std::ofstream(folder / "killed").put('\n');  // what a run killed after its claim leaves
  std::ofstream(folder / "claiming.part").put('\n');

  EXPECT_EQ(ended_runs(folder), std::vector<std::string>{"killed"});
  EXPECT_TRUE(std::filesystem::exists(folder / "live"));
  EXPECT_FALSE(std::filesystem::exists(folder / "killed"));
  EXPECT_EQ(ended_runs(folder), std::vector<std::string>{});

  mine->release();
  EXPECT_FALSE(std::filesystem::exists(folder / "live"));
}

TEST(RunRecord, ARecordHeldByAnotherProcessIsHandedOverOnlyAfterThatProcessIsKilled) {
  TempDir dir;
  const auto folder = dir.path() / "runs";
  std::filesystem::create_directories(folder);
  // Another instance: a process that holds the record's lock, as a run holds its own.
  const auto file = folder / "other";
  std::ofstream(file).put('\n');
  SpawnSpec spec;
  spec.program = "/usr/bin/flock";
  // -o: flock itself holds the lock, so its reaping lets go of it.
  const auto locked = dir.path() / "locked";
  spec.argv = {"flock", "-o", file.string(), "sh", "-c", ": >\"$0\"; exec sleep 300", locked.string()};
  spec.env = {"PATH=/usr/bin:/bin"};
  auto holder = spawn_process(spec);
  ASSERT_TRUE(holder.has_value());
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(locked) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(locked));
  EXPECT_EQ(ended_runs(folder), std::vector<std::string>{}) << "a live instance's record is left";
  EXPECT_TRUE(std::filesystem::exists(file));

  ::kill(-*holder, SIGKILL);  // flock and its sleep: the spawn made them a group of their own
  while (::waitpid(*holder, nullptr, 0) < 0 && errno == EINTR) {
  }
  EXPECT_EQ(ended_runs(folder), std::vector<std::string>{"other"});
}

TEST(RunRecord, AFolderThatDoesNotExistHoldsNoRecord) {
  TempDir dir;
  EXPECT_EQ(ended_runs(dir.path() / "none"), std::vector<std::string>{});
}

}  // namespace
}  // namespace varnolt
