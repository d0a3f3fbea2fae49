/*
 * Checks that changes below a watched folder reach the host as "fs:changed" events, and that
 * reads, a stopped watcher or a WSL workspace cause none. Notices come from the watcher's own
 * thread, so the tests poll the recording host until a count is reached. The root's watch is in
 * place when watch_workspace returns, while the folders below it follow later; a test that changes
 * something deeper first waits for that walk. A slot holds the current watcher, and starting,
 * replacing and stopping all go through it.
 */
#include "workspace/fswatch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "support/recording_host.hpp"
#include "support/temp_home.hpp"
#include "workspace/files.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::TempDir;
using testing::TempHome;

// Each call also checks every event received so far: the right name and a null payload, since a
// notice does not tell what changed.
std::size_t changes(const RecordingHost& app) {
  auto events = app.events();
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "fs:changed");
    EXPECT_TRUE(e.payload.is_null());
  }
  return events.size();
}

// Waits until at least count notices arrived; a generous deadline only bounds a failing test.
std::size_t wait_for_changes(const RecordingHost& app, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (changes(app) < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Counts again after the wait: the result may be above the count asked for, or below it when the
  // deadline passed, so callers compare it themselves.
  return changes(app);
}

class WatcherTest : public ::testing::Test {
 protected:
  // These folders exist before any watch starts, so the first walk has something to find and their
  // creation brings no notice.
  void SetUp() override { fs::create_directories(dir / "sub/deep"); }
  void TearDown() override {
    // The watcher is stopped before the hook is cleared, because its thread is one of those that
    // ask the hook.
    unwatch_workspace(slot);
    set_watch_fault_for_tests(nullptr);
  }
  bool watching() {
    return slot.with([](auto& held) { return held != nullptr; });
  }
  // The folders below the root are watched once the watcher's thread has walked them.
  bool walked() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      // An empty slot counts as not walked, so waiting without a watcher ends in false at the
      // deadline.
      if (slot.with([](auto& held) { return held && held->tree_walked(); })) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  ::testing::AssertionResult watch_dir() {
    // Returns an AssertionResult so that ASSERT_TRUE in the test shows which part failed, the
    // start or the walk.
    auto watched = watch_workspace(app, slot, dir.path().string(), Target::local());
    if (!watched) return ::testing::AssertionFailure() << watched.error();
    if (!walked()) return ::testing::AssertionFailure() << "the tree was never walked";
    return ::testing::AssertionSuccess();
  }

  TempHome home;
  TempDir dir;
  RecordingHost app;
  // Declared after the host it reports to, so it is destroyed before it.
  WatcherSlot slot;
};

TEST_F(WatcherTest, ReportsChangesAnywhereBelowTheFolder) {
  ASSERT_TRUE(watch_dir());
  std::size_t seen = 0;
  auto expect_notice = [&](const char* what, auto&& change) {
    change();
    // One change may bring several notices, so at least one more is asked for, and the total then
    // becomes the base for the next change.
    std::size_t now = wait_for_changes(app, seen + 1);
    EXPECT_GT(now, seen) << what;
    seen = now;
  };
  expect_notice("create at the top", [&] { std::ofstream(dir / "top.txt") << ""; });
  expect_notice("create deep down", [&] { std::ofstream(dir / "sub/deep/f.txt") << ""; });
  expect_notice("change", [&] { std::ofstream(dir / "sub/deep/f.txt", std::ios::app) << "more"; });
  expect_notice("rename", [&] { fs::rename(dir / "sub/deep/f.txt", dir / "sub/g.txt"); });
  expect_notice("remove", [&] { fs::remove(dir / "sub/g.txt"); });
  expect_notice("new folder", [&] { fs::create_directory(dir / "fresh"); });
  // The new folder is watched from its creation on.
  expect_notice("create in the new folder", [&] { std::ofstream(dir / "fresh/inner.txt") << ""; });
}

TEST_F(WatcherTest, OneNoticePerEventInABurst) {
  ASSERT_TRUE(watch_workspace(app, slot, dir.path().string(), Target::local()));
  // The folders are made directly in the root, whose watch is already there, so there is no need
  // to wait for the walk.
  for (int i = 0; i < 5; ++i) fs::create_directory(dir / ("d" + std::to_string(i)));
  EXPECT_GE(wait_for_changes(app, 5), 5u);
}

TEST_F(WatcherTest, ReadingAndListingAreNotChanges) {
  std::ofstream(dir / "sub/read-me.txt") << "content";
  // The file is written before the watch begins, so its creation is not counted.
  ASSERT_TRUE(watch_dir());
  ASSERT_TRUE(read_file((dir / "sub/read-me.txt").string(), Target::local()));
  ASSERT_TRUE(read_dir(dir.path().string(), Target::local()));
  ASSERT_TRUE(read_dir((dir / "sub").string(), Target::local()));
  // One change after the reads: its single notice comes after whatever the reads caused.
  fs::create_directory(dir / "marker");
  ASSERT_EQ(wait_for_changes(app, 1), 1u);
  // A second marker gives late notices from the reads another chance to show: the total must be
  // exactly two.
  fs::create_directory(dir / "marker2");
  EXPECT_EQ(wait_for_changes(app, 2), 2u);
}

TEST_F(WatcherTest, UnwatchStopsTheNotices) {
  ASSERT_TRUE(watch_workspace(app, slot, dir.path().string(), Target::local()));
  std::ofstream(dir / "before.txt") << "";
  std::size_t before = wait_for_changes(app, 1);
  ASSERT_GE(before, 1u);
  unwatch_workspace(slot);
  EXPECT_FALSE(watching());

  // A second watcher elsewhere tells when the kernel has delivered what followed.
  TempDir other;
  RecordingHost sentinel;
  WatcherSlot sentinel_slot;
  // The sentinel has its own host and slot, so its notice adds nothing to the count under test.
  ASSERT_TRUE(watch_workspace(sentinel, sentinel_slot, other.path().string(), Target::local()));
  std::ofstream(dir / "after.txt") << "";
  fs::create_directory(dir / "after-folder");
  std::ofstream(other / "sentinel.txt") << "";
  ASSERT_GE(wait_for_changes(sentinel, 1), 1u);
  unwatch_workspace(sentinel_slot);
  EXPECT_EQ(changes(app), before);

  unwatch_workspace(slot);  // harmless without a watcher
}

TEST_F(WatcherTest, AFailedStartKeepsThePreviousWatcher) {
  ASSERT_TRUE(watch_workspace(app, slot, dir.path().string(), Target::local()));
  // Uses the same slot as the running watcher, which must stay in it when the new folder cannot be
  // watched.
  auto failed = watch_workspace(app, slot, (dir / "missing").string(), Target::local());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");
  std::ofstream(dir / "still.txt") << "";
  EXPECT_GE(wait_for_changes(app, 1), 1u);
}

TEST_F(WatcherTest, AWslWorkspaceStopsTheLocalWatcherAndWatchesNothing) {
  ASSERT_TRUE(watch_workspace(app, slot, dir.path().string(), Target::local()));
  ASSERT_TRUE(watching());
  // The call succeeds although nothing is watched; the slot is empty afterwards, so changes in the
  // old folder are no longer reported.
  ASSERT_TRUE(watch_workspace(app, slot, "/home/u", Target::wsl("Ubuntu")));
  EXPECT_FALSE(watching());
}

// A large repository used to be walked inside the command, on the UI thread, at every
// activation: only the root's watch is added there now.
TEST_F(WatcherTest, TheTreeIsWalkedOnTheWatchersOwnThread) {
  // The hook runs on the test's thread for the root and on the watcher's for the rest, so the list
  // needs a lock.
  std::mutex mutex;
  std::vector<std::pair<std::string, std::thread::id>> added;
  set_watch_fault_for_tests([&](const fs::path& folder) {
    std::lock_guard lock(mutex);
    added.emplace_back(folder.lexically_relative(dir.path()).string(), std::this_thread::get_id());
    // Zero means no fault: the hook merely records, and the watch is added as usual.
    return 0;
  });
  ASSERT_TRUE(watch_dir());
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(added.size(), 3u);
    // The root relative to itself is ".". It is added by the calling thread, the folders below by
    // another, each parent before its child.
    EXPECT_EQ(added[0], std::make_pair(std::string("."), std::this_thread::get_id()));
    EXPECT_EQ(added[1].first, "sub");
    EXPECT_EQ(added[2].first, "sub/deep");
    EXPECT_NE(added[1].second, std::this_thread::get_id());
  }
  std::ofstream(dir / "sub/deep/f.txt") << "";
  EXPECT_GE(wait_for_changes(app, 1), 1u);
}

TEST_F(WatcherTest, AtTheSystemsWatchLimitItSaysSoOnceAndKeepsWatchingWhatIsWatched) {
  for (const char* name : {"a", "b", "c"}) fs::create_directory(dir / name);
  // Counts attempts, from two threads. The root is 1 and the first folder below it is 2; the third
  // gets ENOSPC and ends the walk, although more folders are left. "fresh" is the fourth and is
  // refused as well.
  std::atomic<int> watches{0};
  // Room for the root and one folder below it.
  set_watch_fault_for_tests([&](const fs::path&) { return ++watches > 2 ? ENOSPC : 0; });
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(watch_dir());
  fs::create_directory(dir / "fresh");  // no room either, and told no more
  // The notice about "fresh" comes from the root's watch, which the limit did not affect.
  EXPECT_GE(wait_for_changes(app, 1), 1u);
  std::ofstream(dir / "top.txt") << "";
  EXPECT_GE(wait_for_changes(app, 2), 2u);
  const std::string told = ::testing::internal::GetCapturedStderr();
  const std::string line = "surveillance des fichiers : limite du système atteinte (fs.inotify.max_user_watches)";
  EXPECT_NE(told.find(line), std::string::npos) << told;
  // The first and the last place of the line are the same, so it was printed once, in spite of two
  // refusals.
  EXPECT_EQ(told.find(line), told.rfind(line)) << told;
  EXPECT_EQ(watches.load(), 4) << "the first walk stops at the limit";
}

TEST_F(WatcherTest, OnlyCreateModifyAndRemoveAreSent) {
  // The handler is called directly, without a watcher or real files, so the counts are known at
  // once and need no waiting.
  on_workspace_fs_event(app, FsEventKind::other);
  EXPECT_EQ(changes(app), 0u);
  for (auto kind : {FsEventKind::create, FsEventKind::modify, FsEventKind::remove}) on_workspace_fs_event(app, kind);
  EXPECT_EQ(changes(app), 3u);
}

}  // namespace
}  // namespace varnolt
