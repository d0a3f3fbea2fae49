// The ending of a batch of sessions on the hang-up thread: one session whose step fails leaves
// every other session of the batch to be ended all the same.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "pty_fixture.hpp"
#include "terminal/pty_session.hpp"

namespace varnolt {
namespace {

struct Ending {
  std::atomic<bool> hung_up = false;
  std::atomic<bool> killed = false;
};

// A session whose program never ends on its own; one that fails throws from the step named.
class EndingSession final : public TerminalSession {
 public:
  EndingSession(std::shared_ptr<Ending> ending, const char* fails_at)
      : ending_(std::move(ending)), fails_at_(fails_at) {}
  Status start_output(SessionOutput) override { return {}; }
  Status write(std::string_view) override { return {}; }
  Status resize(PtySize) override { return {}; }
  bool output_shown() const override { return true; }
  void hang_up() override { ending_->hung_up = true; }
  bool still_running(std::chrono::milliseconds) override {
    fail_if("still_running");
    return !ending_->killed;
  }
  void kill_rest(std::chrono::milliseconds) override {
    fail_if("kill_rest");
    ending_->killed = true;
  }

 private:
  void fail_if(std::string_view step) {
    if (step == fails_at_) throw std::runtime_error("the process ended while it was read");
  }
  std::shared_ptr<Ending> ending_;
  std::string_view fails_at_;
};

TEST(SessionEnding, ASessionWhoseStepFailsLeavesTheRestOfItsBatchToBeEnded) {
  for (const char* fails_at : {"still_running", "kill_rest"}) {
    std::vector<std::shared_ptr<Ending>> endings;
    std::vector<std::unique_ptr<TerminalSession>> batch;
    for (const char* step : {"", fails_at, ""}) {
      endings.push_back(std::make_shared<Ending>());
      batch.push_back(std::make_unique<EndingSession>(endings.back(), step));
    }
    ::testing::internal::CaptureStderr();
    end_sessions(std::move(batch));
    for (std::size_t i : {0u, 2u}) {
      EXPECT_TRUE(endings[i]->hung_up) << fails_at;
      EXPECT_TRUE(testing::eventually([&] { return endings[i]->killed.load(); }))
          << fails_at << ": session " << i << " survived its batch";
    }
    EXPECT_TRUE(testing::eventually([&] {
      return fails_at != std::string_view("still_running") || endings[1]->killed;
    })) << "the failing session itself is still ended";
    ::testing::internal::GetCapturedStderr();
  }
}

}  // namespace
}  // namespace varnolt
