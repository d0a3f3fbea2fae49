/*
 * Covers the setup step, from the files it reads under a temporary home to the state it registers,
 * plus the choice of configuration folder and the exit on a failed start. Cases that need stored
 * files write them before calling start, because setup reads them during that call. They then
 * compare both the state and the disk.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>

#include "app/state.hpp"
#include "support/config_home.hpp"
#include "support/recording_app_handle.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::ConfigHome;
using testing::read_file;
using testing::RecordingAppHandle;
using testing::write_file;

class Setup : public ::testing::Test {
 protected:
  std::shared_ptr<AppState> start() {
    setup(app, app.store);
    return app.store.get();
  }
  ConfigHome tmp;
  // The threads that the setup step starts never end and keep the handle, as the host's handle
  // lives as long as the process: each test's handle is left to them.
  RecordingAppHandle& app = *new RecordingAppHandle;
};

TEST_F(Setup, FirstStartRegistersAnEmptyStateAndCreatesNothing) {
  auto state = start();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->config_dir, tmp.config_dir());
  EXPECT_TRUE(state->recents.copy().empty());
  EXPECT_EQ(state->settings.copy(), AppSettings{});
  // The defaults exist only in memory here: a first start must not create even the configuration
  // folder.
  EXPECT_FALSE(fs::exists(tmp.config_home));
  EXPECT_EQ(testing::entries_of(tmp.home), std::vector<std::string>{});
}

TEST_F(Setup, LoadsWhatWasSavedAndLeavesAnInvalidSettingsFileAsItIs) {
  write_file(tmp.config_dir() / "recents.json",
             R"([{"path":"/w/b","name":"b","last_opened":2},{"path":"/w/a","name":"a"}])");
  write_file(tmp.config_dir() / "settings.json", R"({"mc":{"kill_switch":true}} and more)");
  auto state = start();
  ASSERT_TRUE(state);
  // File order is kept, b before a; the missing last_opened becomes 0 and the missing target
  // becomes local.
  EXPECT_EQ(state->recents.copy(), (RecentList{{"/w/b", "b", 2, Target::local()}, {"/w/a", "a", 0, Target::local()}}));
  // The text opens with a valid object, but what follows makes the whole file invalid, so
  // kill_switch is not taken from it.
  EXPECT_EQ(state->settings.copy(), AppSettings{});
  EXPECT_EQ(read_file(tmp.config_dir() / "settings.json"), R"({"mc":{"kill_switch":true}} and more)");
  EXPECT_EQ(testing::entries_of(tmp.config_dir()), (std::vector<std::string>{"recents.json", "settings.json"}));
}

TEST_F(Setup, RepairsTheClaudeConfigurationFirst) {
  write_file(tmp.home / ".claude.json", "{\"a\":1}\n{}");
  ::testing::internal::CaptureStderr();
  start();
  // The file is 7 bytes of JSON followed by a newline and "{}", the 3 bytes reported and cut.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[claude.json] réparé au boot (junk de fin tronqué : 3 octets)\n");
  EXPECT_EQ(read_file(tmp.home / ".claude.json"), "{\"a\":1}");
}

TEST_F(Setup, WithoutAnyHomeVariableTheClaudeFileIsLeftAloneAndStartUpGoesOn) {
  write_file(tmp.home / ".claude.json", "{} junk");
  tmp.set("HOME", std::nullopt);
  auto state = start();
  ASSERT_TRUE(state);
  // The folder still resolves without HOME because XDG_CONFIG_HOME is consulted first.
  EXPECT_EQ(state->config_dir, tmp.config_dir());
  EXPECT_EQ(read_file(tmp.home / ".claude.json"), "{} junk");
  EXPECT_EQ(testing::entries_of(tmp.home), std::vector<std::string>{".claude.json"});
}

TEST_F(Setup, ASecondStateIsNotRegistered) {
  auto first = start();
  setup(app, app.store);
  // Compares pointers, so the store must hold the very same object and not just an equal one.
  EXPECT_EQ(app.store.get(), first);
}

TEST_F(Setup, TheConfigurationFolderFollowsXdgConfigHomeThenHome) {
  EXPECT_EQ(resolve_config_dir().value(), tmp.config_home / "com.tavrendel.ide");
  // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to .config under HOME.
  tmp.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(resolve_config_dir().value(), tmp.home / ".config" / "com.tavrendel.ide");
}

TEST(StartFailure, EndsTheProcessWithItsMessageAndExitCode101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // earlier tests leave background threads
  // The statement runs in a child process, so the exit doesn't end the test run; the last argument
  // is a pattern matched against the child's stderr.
  EXPECT_EXIT(exit_on_start_failure("impossible de résoudre app_config_dir", "no home"), ::testing::ExitedWithCode(101),
              "impossible de résoudre app_config_dir: no home");
}

}  // namespace
}  // namespace varnolt
