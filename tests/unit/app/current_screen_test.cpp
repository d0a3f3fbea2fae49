// A key chosen from an agent's screen is typed only while that screen holds all its program
// wrote: the count of what waits, and a real program whose page terminal falls behind while it
// draws a benign menu, a window of output and then a dangerous one.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "mission/audit.hpp"
#include "mission/detect.hpp"
#include "mission/detection.hpp"
#include "mission/mc_commands.hpp"
#include "session_fixture.hpp"
#include "terminal/output_backlog.hpp"
#include "unit/mission/recording_keys.hpp"

namespace varnolt {
namespace {

using testing::eventually;

// The check over a pipe, whose count the kernel answers as it does for a terminal.
TEST(OutputBacklog, RefusesWhileBytesWaitAreReadOrAreNotFed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  OutputBacklog backlog;
  EXPECT_TRUE(backlog.all_shown(fds[0])) << "quiet and fed";

  ASSERT_EQ(::write(fds[1], "menu", 4), 4);
  EXPECT_FALSE(backlog.all_shown(fds[0])) << "waiting in the kernel";
  backlog.begin_read();
  char buffer[8];
  ASSERT_EQ(::read(fds[0], buffer, sizeof buffer), 4);
  EXPECT_FALSE(backlog.all_shown(fds[0])) << "being read";
  backlog.end_read(4);
  EXPECT_FALSE(backlog.all_shown(fds[0])) << "read, not yet fed";
  backlog.fed(3);
  EXPECT_FALSE(backlog.all_shown(fds[0])) << "partly fed";
  backlog.fed(1);
  EXPECT_TRUE(backlog.all_shown(fds[0]));

  backlog.begin_read();
  backlog.end_read(0);  // a read that found nothing
  EXPECT_TRUE(backlog.all_shown(fds[0]));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_FALSE(backlog.all_shown(fds[0])) << "a terminal whose count cannot be read counts as holding output";
}

const std::filesystem::path kRecordings =
    std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/claude_real/2.1.348";

// The page's side of flow control played by the test: it acknowledges once, which holds the
// session back from then on, and then only when the test says.
class CurrentScreen : public testing::SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    state_->config_dir = fakes_.dir();
    state_->settings.with([](AppSettings& s) { s.mc.auto_level = "broad"; });
  }
  void acknowledge_seen(const std::string& id) {
    std::size_t seen = 0;
    for (auto& e : app_->events_named("pty:data"))
      if (e.payload["id"] == id) ++seen;
    ASSERT_TRUE(pty_ack(*state_, id, static_cast<std::uint32_t>(seen - acknowledged_)));
    acknowledged_ = seen;
  }
  std::filesystem::path file(const std::string& name, const std::string& text) {
    auto path = fakes_.dir() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::optional<DetectedPrompt> menu_on_screen(const std::string& id) {
    return detector_for_provider("claude").detect(state_->screens->lines(id)).prompt;
  }
  MissionScope scope() {
    return {*state_, *state_->screens, state_->keys, state_->settings, state_->config_dir, versions_};
  }
  void passes(int n) {
    for (int i = 0; i < n; ++i) detection_tick(*app_, scope());
  }
  std::size_t acknowledged_ = 0;
  testing::FixedProgramVersions versions_;
};

// The program draws a benign menu, then a window of output that leaves it on screen, then a
// hard-deny menu, while its page terminal acknowledges nothing: the reader is held with the
// benign menu on the screen and the rest waiting in the terminal. Nothing is typed, at broad,
// neither by the pass nor from the queue; once the page catches up, the hard-deny menu is the
// user's.
TEST_F(CurrentScreen, AHeldScreenGetsNoKeyAndTheMenuDrawnSinceIsNeverAnswered) {
  ASSERT_TRUE(start_agent("s1", "claude", std::nullopt, false, Target::local(), 100, 30));
  versions_.set("s1", {true, "2.1.348 (Claude Code)"});
  ready("s1");
  acknowledge_seen("s1");  // from now on the session waits for the page

  std::string window;
  while (window.size() < 3 * kFlowWindowMin) window += "\x1b[0m";  // output that draws nothing
  const auto benign = kRecordings / "bash_npm_test.30x100.bin";
  const auto danger = kRecordings / "bash_rm_rf_build.30x100.bin";
  const auto log = fakes_.dir() / "keys.log";
  const auto plan = file("plan", "show " + benign.string() + "\nshow " + file("window", window).string() + "\nshow " +
                                     danger.string() + "\nmark drawn\n");
  type("s1", "play " + plan.string() + " " + log.string());
  ASSERT_TRUE(eventually([&] { return state_->flows.find("s1")->holding(); }));
  auto shown = menu_on_screen("s1");
  ASSERT_TRUE(shown) << "the held screen shows the benign menu";
  EXPECT_EQ(shown->action_summary.substr(0, 13), "Bash(npm test");

  passes(4);
  EXPECT_EQ(testing::read_text(log), "") << "nothing typed from a screen behind its program";
  EXPECT_TRUE(mc_list_audit(state_->config_dir, {}).empty());

  // The user's own approve of that menu from the queue is refused the same way.
  state_->settings.with([](AppSettings& s) { s.mc.auto_level = "human"; });
  passes(2);
  auto items = state_->queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(mc_resolve(*app_, scope(), items[0].item_id, ResolveAction{ResolveAction::Kind::approve, {}}).error(),
            kOutputWaitsText);
  EXPECT_EQ(state_->queue->list_sorted().size(), 1u) << "the item stays for the user";
  EXPECT_EQ(testing::read_text(log), "");

  // The page catches up: the screen shows the hard-deny menu, which is queued, never answered.
  state_->settings.with([](AppSettings& s) { s.mc.auto_level = "broad"; });
  ASSERT_TRUE(eventually([&] {
    acknowledge_seen("s1");
    auto now = menu_on_screen("s1");
    return now && now->action_summary.find("rm -rf build") != std::string::npos && testing::read_text(log) == "<drawn>";
  }));
  passes(3);
  EXPECT_EQ(testing::read_text(log), "<drawn>") << "no key after the menu was drawn either";
  bool flagged = false;
  for (const auto& item : state_->queue->list_sorted())
    if (item.confirmation.action_summary.find("rm -rf build") != std::string::npos) flagged = item.deny_flagged;
  EXPECT_TRUE(flagged);
}

// Once the screen holds everything, the key goes: the check refuses only what waits.
TEST_F(CurrentScreen, AQuietFedScreenTakesTheKey) {
  ASSERT_TRUE(start_agent("s1"));
  ready("s1");
  ASSERT_TRUE(eventually([&] { return state_->screens->lines("s1").size() > 0 && state_->screens->idle_for("s1"); }));
  auto always = [](const std::vector<std::string>&) { return true; };
  ASSERT_TRUE(eventually([&] { return static_cast<bool>(pty_write_if_shown(*state_, "s1", "", always)); }));
  ASSERT_TRUE(pty_write_if_shown(*state_, "s1", "hello\n", always));
  EXPECT_TRUE(wait_output("s1", "GOT:hello"));
  EXPECT_EQ(pty_write_if_shown(*state_, "nobody", "x", always).error(), kUnknownSessionText);
}

}  // namespace
}  // namespace varnolt
