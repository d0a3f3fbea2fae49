// The flow window of one session on its own: when its reader is held back, what releases it, and
// how acknowledgements are counted.
#include "terminal/flow_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace varnolt {
namespace {

using namespace std::chrono_literals;

// A window that keeps its size whatever the page parses.
FlowSizing fixed(std::size_t bytes) { return {bytes, bytes, kFlowWindowPeriod}; }

// A reader thread that waits for room once; `through` tells whether it got past.
class Waiter {
 public:
  explicit Waiter(FlowWindow& window)
      : thread_([this, &window] {
          window.wait_for_room();
          through_ = true;
        }) {}
  ~Waiter() { thread_.join(); }
  // Whether it got through within a while (a blocked waiter is given that long to pass wrongly).
  bool through_within(std::chrono::milliseconds wait) {
    for (auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;) {
      if (through_) return true;
      std::this_thread::sleep_for(2ms);
    }
    return through_;
  }

 private:
  std::atomic<bool> through_{false};
  std::thread thread_;
};

bool eventually_holding(const FlowWindow& window) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (window.holding()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

TEST(FlowWindow, ASessionNeverAcknowledgedIsNeverHeldBack) {
  FlowWindow window(fixed(100));
  window.sent(1000);
  Waiter reader(window);
  EXPECT_TRUE(reader.through_within(2s));
  EXPECT_EQ(window.unacknowledged_bytes(), 1000u);
}

TEST(FlowWindow, OnceAcknowledgedItHoldsBackBeyondTheWindowUntilOldestEventsAreAcknowledged) {
  FlowWindow window(fixed(100));
  window.acknowledge(0);
  window.sent(60);
  window.sent(40);
  {
    Waiter reader(window);  // exactly the window: still room
    EXPECT_TRUE(reader.through_within(2s));
  }
  window.sent(30);
  Waiter reader(window);
  EXPECT_FALSE(reader.through_within(100ms)) << "130 bytes are beyond a window of 100";
  window.acknowledge(1);  // the oldest, 60 bytes, leaves 70
  EXPECT_TRUE(reader.through_within(2s));
  EXPECT_EQ(window.unacknowledged_bytes(), 70u);
}

TEST(FlowWindow, ClosingReleasesAHeldReaderForGood) {
  FlowWindow window(fixed(10));
  window.acknowledge(0);
  window.sent(50);
  {
    Waiter reader(window);
    EXPECT_FALSE(reader.through_within(50ms));
    window.close();
    EXPECT_TRUE(reader.through_within(2s));
  }
  window.sent(50);
  Waiter later(window);
  EXPECT_TRUE(later.through_within(2s));
}

TEST(FlowWindow, AnAcknowledgementBeyondWhatWasSentIsDroppedNotOwedToLaterEvents) {
  FlowWindow window(fixed(10));
  window.sent(5);
  window.acknowledge(3);
  EXPECT_EQ(window.unacknowledged_bytes(), 0u);
  window.sent(20);
  EXPECT_EQ(window.unacknowledged_bytes(), 20u);
  Waiter reader(window);
  EXPECT_FALSE(reader.through_within(50ms));
  window.acknowledge(1);
  EXPECT_TRUE(reader.through_within(2s));
}

// The window follows what the page parses: acknowledgements at a given rate over a period set it
// to twice what that rate parses in one period, within the floor and the ceiling.
TEST(FlowWindow, ItsSizeFollowsWhatThePageParsedOverThePeriodBetweenFloorAndCeiling) {
  constexpr std::size_t kMin = 1000;
  constexpr std::size_t kMax = 100000;
  struct Case {
    const char* what;
    std::size_t acked;                 // bytes acknowledged over the period
    std::chrono::milliseconds period;  // how long it took
    std::size_t window;
  };
  const Case cases[] = {
      {"a page that parses 20000 bytes in a period gets twice that", 20000, 100ms, 40000},
      {"the same bytes over two periods: half the rate", 20000, 200ms, 20000},
      {"a fast page reaches the ceiling", 90000, 100ms, kMax},
      {"a page that parses little keeps the floor", 100, 100ms, kMin},
      {"an idle gap counts as slow parsing", 20000, 60000ms, kMin},
  };
  for (const auto& c : cases) {
    FlowWindow window({kMin, kMax, 100ms});
    const auto t0 = FlowWindow::Clock::now();
    window.acknowledge(0, t0);
    for (std::size_t i = 0; i < 10; ++i) window.sent(c.acked / 10);
    window.acknowledge(9, t0 + 1ms);
    EXPECT_EQ(window.window_bytes(), kMin) << c.what << ": set only once a period is over";
    window.acknowledge(1, t0 + c.period);
    EXPECT_EQ(window.window_bytes(), c.window) << c.what;
  }
}

TEST(FlowWindow, AGrownWindowLetsTheReaderOnAndShrinksBackWhenThePageSlows) {
  FlowWindow window({100, 10000, 100ms});
  const auto t0 = FlowWindow::Clock::now();
  window.acknowledge(0, t0);
  window.sent(2000);
  window.acknowledge(1, t0 + 100ms);  // 2000 bytes a period: a window of 4000
  window.sent(3000);
  {
    Waiter reader(window);
    EXPECT_TRUE(reader.through_within(2s)) << "3000 bytes fit a window of 4000";
  }
  window.sent(10);
  window.acknowledge(1, t0 + 300ms);  // 3000 bytes over two periods
  EXPECT_EQ(window.window_bytes(), 3000u);
  window.sent(5000);
  window.acknowledge(1, t0 + 10300ms);  // 10 bytes in ten seconds: the floor
  EXPECT_EQ(window.window_bytes(), 100u);
  Waiter reader(window);
  EXPECT_TRUE(eventually_holding(window)) << "5000 bytes are beyond the floor of 100";
  window.acknowledge(1, t0 + 10310ms);
  EXPECT_TRUE(reader.through_within(2s));
  EXPECT_FALSE(window.holding());
}

TEST(FlowWindows, ReplacingOrClosingAnIdClosesItsWindowOnlyThat) {
  FlowWindows windows;
  auto first = std::make_shared<FlowWindow>(fixed(10));
  auto other = std::make_shared<FlowWindow>(fixed(10));
  for (auto* w : {first.get(), other.get()}) {
    w->acknowledge(0);
    w->sent(50);
  }
  windows.put("a", first);
  windows.put("b", other);
  auto second = std::make_shared<FlowWindow>(fixed(10));
  windows.put("a", second);
  EXPECT_EQ(windows.find("a"), second);
  {
    Waiter replaced(*first);
    EXPECT_TRUE(replaced.through_within(2s));
  }
  windows.close("a");
  EXPECT_EQ(windows.find("a"), nullptr);
  EXPECT_EQ(windows.find("b"), other);
  Waiter untouched(*other);
  EXPECT_FALSE(untouched.through_within(50ms));
  windows.close_all();
  EXPECT_TRUE(untouched.through_within(2s));
  EXPECT_EQ(windows.find("b"), nullptr);
}

}  // namespace
}  // namespace varnolt
