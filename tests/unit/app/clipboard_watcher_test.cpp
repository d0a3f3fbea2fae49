// One pass of the clipboard watcher with a clipboard double: the image is asked for on the UI
// thread, a new image becomes one shot and one event, the same image none, a failure one line.
#include "workspace/clipboard_watcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/state.hpp"
#include "support/call_runner.hpp"
#include "support/clipboard_state.hpp"
#include "support/temp_home.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::test_image;

class WatcherPassTest : public testing::ClipboardStateTest {
 protected:
  // Counts the entries directly in the folder, whatever they are. If the folder cannot be opened,
  // for instance because nothing was saved yet, the error code is set and the count is 0.
  std::size_t shot_count() const {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(state->config_dir / "shots", ec); !ec && it != fs::directory_iterator(); ++it)
      ++n;
    return n;
  }
};

// An empty clipboard and a failing one must both leave no trace: no file, no event and no
// remembered shot.
TEST_F(WatcherPassTest, NoImageDoesNothing) {
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  clipboard->failure = "presse-papiers occupé";
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  EXPECT_EQ(shot_count(), 0u);
  EXPECT_TRUE(app.events().empty());
  EXPECT_FALSE(state->last_shot.copy());
}

TEST_F(WatcherPassTest, ANewImageIsSavedOnceAndAnnouncedOnce) {
  clipboard->put_image(test_image(5, 4, 3));
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  EXPECT_EQ(shot_count(), 1u);
  ASSERT_EQ(events(), 1u);
  // The event carries no path; it only tells the page that something changed.
  EXPECT_TRUE(app.events()[0].payload.is_null());
  // The image stays on the clipboard between passes, so each further pass finds it again and must
  // recognise it from last_shot.
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  EXPECT_EQ(shot_count(), 1u);
  EXPECT_EQ(events(), 1u);

  // Same dimensions as before, only the third argument differs: comparing sizes would not be
  // enough to notice the new image.
  clipboard->put_image(test_image(5, 4, 4));
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  EXPECT_EQ(shot_count(), 2u);
  EXPECT_EQ(events(), 2u);
}

TEST_F(WatcherPassTest, ADeletedShotIsNotWrittenAgain) {
  clipboard->put_image(test_image(5, 4, 3));
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  ASSERT_EQ(shot_count(), 1u);
  // Only the file goes; last_shot still remembers the image. The pass must rely on that memory and
  // not on the file, or a deleted shot would come back while its image is on the clipboard. The
  // clipboard_save_image command does write it again, since there the user asks for it.
  fs::remove(state->last_shot.copy()->path);
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  EXPECT_EQ(shot_count(), 0u);
  EXPECT_EQ(events(), 1u);
}

TEST_F(WatcherPassTest, AFailedSaveWritesOneLineAndIsTriedAgain) {
  ClipboardImage bad = test_image(10, 10, 1);
  bad.rgba.resize(399);
  clipboard->put_image(bad);
  ::testing::internal::CaptureStderr();
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  clipboard_watcher_pass(app, state->config_dir, state->last_shot);
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string line = "watcher : échec sauvegarde capture : buffer image du presse-papiers invalide\n";
  // The line comes twice because a failure is not remembered as a shot: the second pass tries the
  // same image again and reports it again.
  EXPECT_EQ(err, line + line);
  EXPECT_EQ(events(), 0u);
  EXPECT_FALSE(state->last_shot.copy());
}

TEST_F(WatcherPassTest, TheClipboardIsAskedOnTheUiThreadOnly) {
  app.run_tasks_at_once = false;  // tasks wait for run_pending, which this thread runs
  clipboard->put_image(test_image(2, 2, 1));
  // The explicit launch policy is needed: a deferred task would never become ready in the loop
  // below, as wait_for does not start it.
  auto pass =
      std::async(std::launch::async, [this] { clipboard_watcher_pass(app, state->config_dir, state->last_shot); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The pass waits for its clipboard task, which only run_pending executes, so this thread must
  // keep serving tasks until the pass ends. The deadline turns a hang into a failure.
  while (pass.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the pass never finished";
    app.run_pending();
  }
  ASSERT_EQ(clipboard->requests().size(), 1u);
  // This thread plays the UI thread; a request made directly by the pass would carry the other
  // thread's id.
  EXPECT_EQ(clipboard->requests()[0], std::this_thread::get_id());
  EXPECT_EQ(shot_count(), 1u);
}

}  // namespace
}  // namespace varnolt
