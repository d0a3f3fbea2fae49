/*
 * Checks that the setup step loads stored policies into the state, and that a malformed policy
 * file gives an empty list without being rewritten. Both halves share one configuration home but
 * use separate handles.
 */
#include <gtest/gtest.h>

#include "app/setup.hpp"
#include "app/state.hpp"
#include "support/config_home.hpp"
#include "support/recording_app_handle.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;

TEST(SetupPolicies, LoadsTheStoredPoliciesAndKeepsAnInvalidFileAsItIs) {
  testing::ConfigHome tmp;
  // The setup step starts a detached watcher thread that keeps the handle: it must outlive the test.
  auto& first = *new testing::RecordingAppHandle;
  auto& second = *new testing::RecordingAppHandle;
  {
    auto& app = first;
    testing::write_file(
        tmp.config_dir() / "mc" / "policies.json",
        R"([{"id":"p1","scope":{"kind":"global"},"matcher":{"type":"action_prefix","value":"Bash(npm "},"effect":"allow"}])");
    setup(app, app.store);
    auto state = app.store.get();
    ASSERT_TRUE(state);
    auto list = state->policies->copy();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].id, "p1");
    EXPECT_TRUE(state->agents->list().empty());
    EXPECT_TRUE(state->queue->list_sorted().empty());
  }
  {
    // A store keeps the first state registered in it, so a second setup on the first handle would
    // still show p1.
    auto& app = second;
    // Replaces the valid file from the first half with text that is not JSON.
    testing::write_file(tmp.config_dir() / "mc" / "policies.json", "[{]");
    setup(app, app.store);
    EXPECT_TRUE(app.store.get()->policies->copy().empty());
    EXPECT_EQ(testing::read_file(tmp.config_dir() / "mc" / "policies.json"), "[{]");
  }
}

}  // namespace
}  // namespace varnolt
