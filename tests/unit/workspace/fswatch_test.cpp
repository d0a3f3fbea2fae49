#include "workspace/fswatch.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "support/call_runner.hpp"
#include "support/temp_home.hpp"
#include "workspace/files.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::RecordingAppHandle;
using testing::TempDir;
using testing::TempHome;

std::size_t changes(const RecordingAppHandle& app) {
  auto events = app.events();
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "fs:changed");
    EXPECT_TRUE(e.payload.is_null());
  }
  return events.size();
}

// Waits until at least count notices arrived; a generous deadline only bounds a failing test.
std::size_t wait_for_changes(const RecordingAppHandle& app, std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (changes(app) < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return changes(app);
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir / "sub/deep"); }
  void TearDown() override { unwatch_workspace(slot); }
  bool watching() { return slot.with([](auto& held) { return held != nullptr; }); }

  TempHome home;
  TempDir dir;
  RecordingAppHandle app;
  WatcherSlot slot;
};

TEST_F(WatcherTest, ReportsChangesAnywhereBelowTheFolder) {
  ASSERT_TRUE(watch_workspace(app, slot, dir.path().string(), Target::local()));
  std::size_t seen = 0;
  auto expect_notice = [&](const char* what, auto&& change) {
    change();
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
  for (int i = 0; i < 5; ++i) fs::create_directory(dir / ("d" + std::to_string(i)));
  EXPECT_GE(wait_for_changes(app, 5), 5u);
}

TEST_F(WatcherTest, ReadingAndListingAreNotChanges) {
  std::ofstream(dir / "sub/read-me.txt") << "content";
  ASSERT_TRUE(watch_workspace(app, slot, dir.path().string(), Target::local()));
  ASSERT_TRUE(read_file((dir / "sub/read-me.txt").string(), Target::local()));
  ASSERT_TRUE(read_dir(dir.path().string(), Target::local()));
  ASSERT_TRUE(read_dir((dir / "sub").string(), Target::local()));
  // One change after the reads: its single notice comes after whatever the reads caused.
  fs::create_directory(dir / "marker");
  ASSERT_EQ(wait_for_changes(app, 1), 1u);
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
  RecordingAppHandle sentinel;
  WatcherSlot sentinel_slot;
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
  auto failed = watch_workspace(app, slot, (dir / "missing").string(), Target::local());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory");
  std::ofstream(dir / "still.txt") << "";
  EXPECT_GE(wait_for_changes(app, 1), 1u);
}

TEST_F(WatcherTest, AWslWorkspaceStopsTheLocalWatcherAndWatchesNothing) {
  ASSERT_TRUE(watch_workspace(app, slot, dir.path().string(), Target::local()));
  ASSERT_TRUE(watching());
  ASSERT_TRUE(watch_workspace(app, slot, "/home/u", Target::wsl("Ubuntu")));
  EXPECT_FALSE(watching());
}

TEST_F(WatcherTest, OnlyCreateModifyAndRemoveAreSent) {
  on_workspace_fs_event(app, FsEventKind::other);
  EXPECT_EQ(changes(app), 0u);
  for (auto kind : {FsEventKind::create, FsEventKind::modify, FsEventKind::remove}) on_workspace_fs_event(app, kind);
  EXPECT_EQ(changes(app), 3u);
}

// Through the command table, with the registered state.
class WatcherCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state = std::make_shared<AppState>();
    app.store.manage(state);
  }
  void TearDown() override { unwatch_workspace(state->watcher); }
  bool watching() { return state->watcher.with([](auto& held) { return held != nullptr; }); }

  TempHome home;
  TempDir dir;
  RecordingAppHandle app;
  std::shared_ptr<AppState> state;
  Dispatcher table = build_command_table();
};

TEST_F(WatcherCommands, WatchAndUnwatchThroughTheirWrappers) {
  auto watched = testing::run_call(table, app, "watch_workspace", Json{{"path", dir.path().string()}, {"target", nullptr}});
  ASSERT_TRUE(watched.reply.ok) << watched.reply.json;
  EXPECT_EQ(watched.reply.json, "null");
  EXPECT_TRUE(watching());

  auto bad = testing::run_call(table, app, "watch_workspace",
                               Json{{"path", (dir / "sub").string()}, {"target", Json{{"kind", "wsl"}}}});
  EXPECT_EQ(testing::rejection(bad), "invalid args `target` for command `watch_workspace`: missing field `distro`");
  EXPECT_TRUE(watching());

  std::ofstream(dir / "x.txt") << "";
  EXPECT_GE(wait_for_changes(app, 1), 1u);

  auto unwatched = testing::run_call(table, app, "unwatch_workspace", Json::object());
  EXPECT_EQ(unwatched.reply.json, "null");
  EXPECT_FALSE(watching());
  EXPECT_EQ(testing::run_call(table, app, "unwatch_workspace", Json::object()).reply.json, "null");
}

}  // namespace
}  // namespace varnolt
