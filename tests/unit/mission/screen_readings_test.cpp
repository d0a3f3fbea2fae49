// The detection pass's memo of unchanged screens: a screen is detected again only once it
// changed, and what the memo gives is what a fresh read would give.
#include "mission/screen_readings.hpp"

#include <gtest/gtest.h>

#include "terminal/screen_registry.hpp"

namespace varnolt {
namespace {

// Detects nothing and counts the screens it was shown.
class CountingDetector final : public PromptDetector {
 public:
  Detection detect(const std::vector<std::string>& lines) const override {
    ++calls;
    Detection d;
    if (!lines.empty() && lines.back() == "fatal: x") d.state = AgentState::error;
    return d;
  }
  mutable int calls = 0;
};

// The pass gives a reader its turn at the screens lock only after a visit that read a screen.
TEST(ScreenReadings, TellsWhetherTheScreenWasRead) {
  ScreenRegistry screens;
  ScreenReadings readings;
  CountingDetector detector;
  screens.register_screen("a", "claude", "/p", 5, 20);
  screens.feed("a", "one");
  bool derived = false;
  readings.read(screens, "a", detector, 2, &derived);
  EXPECT_TRUE(derived);
  readings.read(screens, "a", detector, 2, &derived);
  EXPECT_FALSE(derived);
  screens.feed("a", " two");
  readings.read(screens, "a", detector, 2, &derived);
  EXPECT_TRUE(derived);
  EXPECT_EQ(detector.calls, 2);
}

TEST(ScreenReadings, DetectsAScreenAgainOnlyAfterItChanged) {
  ScreenRegistry screens;
  ScreenReadings readings;
  CountingDetector detector;
  screens.register_screen("a", "claude", "/p", 5, 20);
  screens.feed("a", "one\r\n\r\ntwo\r\nthree");

  auto first = readings.read(screens, "a", detector, 2);
  EXPECT_EQ(first->tail, (std::vector<std::string>{"two", "three"}));
  EXPECT_EQ(readings.read(screens, "a", detector, 2), first);
  EXPECT_EQ(detector.calls, 1);

  screens.feed("a", "\r\nfatal: x");
  auto changed = readings.read(screens, "a", detector, 2);
  EXPECT_EQ(detector.calls, 2);
  EXPECT_EQ(changed->detection.state, AgentState::error);
  EXPECT_EQ(changed->tail, (std::vector<std::string>{"three", "fatal: x"}));

  // Another tail length or another detector is a different reading of the same screen.
  EXPECT_EQ(readings.read(screens, "a", detector, 1)->tail, (std::vector<std::string>{"fatal: x"}));
  CountingDetector other;
  readings.read(screens, "a", other, 1);
  EXPECT_EQ(other.calls, 1);

  // A screen that went away reads as empty lines.
  screens.remove("a");
  auto gone = readings.read(screens, "a", other, 1);
  EXPECT_TRUE(gone->tail.empty());
  EXPECT_EQ(gone->detection.state, AgentState::working);
}

TEST(ScreenReadings, ForgetsScreensThatAreNoLongerListed) {
  ScreenRegistry screens;
  ScreenReadings readings;
  CountingDetector detector;
  for (const char* id : {"a", "b"}) {
    screens.register_screen(id, "claude", "/p", 5, 20);
    readings.read(screens, id, detector, 6);
  }
  readings.keep_only({"b"});
  readings.read(screens, "a", detector, 6);
  readings.read(screens, "b", detector, 6);
  EXPECT_EQ(detector.calls, 3) << "only a is read afresh";
}

}  // namespace
}  // namespace varnolt
