// Mission control's keys written to the sessions of the application state: into the session's
// own input, and, for the write that checks the screen, only while the same menu stands.
#include "app/pty_keys.hpp"

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "mission/detect.hpp"
#include "mission/queue.hpp"
#include "support/fake_terminal_session.hpp"
#include "support/screen_cases.hpp"
#include "terminal/pty_commands.hpp"

namespace varnolt {
namespace {

// A screen of the corpus of agent screens, as the bytes it is fed.
std::string agent_screen(const std::string& name) { return testing::agent_screen_bytes(VARNOLT_SOURCE_DIR, name); }

class PtyKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.ptys.with([&](PtyTable& table) { input.attach(table, "a1"); });
    state.screens->register_screen("a1", "claude", "/work/proj", 30, 60);
  }
  void show(const std::string& name) { state.screens->feed("a1", agent_screen(name)); }

  AppState state;
  testing::FakeTerminal input;
};

TEST_F(PtyKeysTest, KeysGoToTheSessionsInputAndAnUnknownSessionFails) {
  SessionKeys& keys = state.keys;
  ASSERT_TRUE(keys.write("a1", "2"));
  EXPECT_EQ(input.take_typed(), "2");
  EXPECT_EQ(keys.write("nobody", "2").error(), kUnknownSessionText);
  EXPECT_EQ(keys.write_if_shown("nobody", "2", [](const auto&) { return true; }).error(), kUnknownSessionText);
}

// The key goes through a write that looks at the screen again with no output landing in
// between: a menu swapped after the decision gets nothing.
TEST_F(PtyKeysTest, AKeyChosenForOneMenuIsNotTypedIntoAnother) {
  SessionKeys& keys = state.keys;
  show("ls_in_a_narrow_box");
  const std::string benign = menu_key(*detector_for_provider("claude").detect(state.screens->lines("a1")).prompt);
  auto still_benign = [&](const std::vector<std::string>& lines) {
    auto now = detector_for_provider("claude").detect(lines);
    return now.prompt && menu_key(*now.prompt) == benign;
  };
  show("rm_root_in_a_narrow_box");
  EXPECT_EQ(keys.write_if_shown("a1", "1", still_benign).error(), kScreenChangedText);
  EXPECT_EQ(input.take_typed(), "");
  show("ls_in_a_narrow_box");
  EXPECT_TRUE(keys.write_if_shown("a1", "1", still_benign));
  EXPECT_EQ(input.take_typed(), "1");
}

}  // namespace
}  // namespace varnolt
