// The workspace watcher's commands through the command table, with the registered state.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/commands.hpp"
#include "app/state.hpp"
#include "support/call_runner.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_home.hpp"
#include "workspace/fswatch.hpp"

namespace varnolt {
namespace {

using testing::RecordingAppHandle;
using testing::TempDir;
using testing::TempHome;

// Counts the recorded events and checks each one on the way, so an event with another name or with
// a payload fails the test even when the count is right.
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
  // On a timeout the loop just ends, and the caller's comparison with the returned count reports
  // the failure.
  while (changes(app) < count && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return changes(app);
}

class WatcherCommands : public ::testing::Test {
 protected:
  // The command table is a member and so already exists here; the state only has to be registered
  // before the first call.
  void SetUp() override {
    state = std::make_shared<AppState>();
    app.store.manage(state);
  }
  // Members are destroyed after TearDown, so the watch ends while the handle and the folder still
  // exist.
  void TearDown() override { unwatch_workspace(state->watcher); }
  bool watching() {
    return state->watcher.with([](auto& held) { return held != nullptr; });
  }

  TempHome home;
  TempDir dir;
  RecordingAppHandle app;
  std::shared_ptr<AppState> state;
  // Must stay below `app`, because members are initialised in declaration order and this one uses
  // its store.
  Dispatcher table = build_command_table(app.store);
};

TEST_F(WatcherCommands, WatchAndUnwatchThroughTheirWrappers) {
  auto watched =
      testing::run_call(table, app, "watch_workspace", Json{{"path", dir.path().string()}, {"target", nullptr}});
  ASSERT_TRUE(watched.reply.ok) << watched.reply.json;
  EXPECT_EQ(watched.reply.json, "null");
  EXPECT_TRUE(watching());

  // The target is decoded before the body runs, so a bad one leaves the earlier watch in place.
  auto bad = testing::run_call(table, app, "watch_workspace",
                               Json{{"path", (dir / "sub").string()}, {"target", Json{{"kind", "wsl"}}}});
  EXPECT_EQ(testing::rejection(bad), "invalid args `target` for command `watch_workspace`: missing field `distro`");
  EXPECT_TRUE(watching());

  std::ofstream(dir / "x.txt") << "";
  // One file creation may cause several notices, hence a lower bound.
  EXPECT_GE(wait_for_changes(app, 1), 1u);

  auto unwatched = testing::run_call(table, app, "unwatch_workspace", Json::object());
  EXPECT_EQ(unwatched.reply.json, "null");
  EXPECT_FALSE(watching());
  // Unwatching with nothing watched still succeeds.
  EXPECT_EQ(testing::run_call(table, app, "unwatch_workspace", Json::object()).reply.json, "null");
}

}  // namespace
}  // namespace varnolt
