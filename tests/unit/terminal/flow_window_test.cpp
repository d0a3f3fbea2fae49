// The flow window of one session on its own: when its reader is held back, what releases it, and
// how acknowledgements are counted.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "terminal/flow_window.hpp"

namespace varnolt {
namespace {

using namespace std::chrono_literals;

// A reader thread that waits for room once; `through` tells whether it got past.
class Waiter {
 public:
  explicit Waiter(FlowWindow& window) : thread_([this, &window] {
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

TEST(FlowWindow, ASessionNeverAcknowledgedIsNeverHeldBack) {
  FlowWindow window(100);
  window.sent(1000);
  Waiter reader(window);
  EXPECT_TRUE(reader.through_within(2s));
  EXPECT_EQ(window.unacknowledged_bytes(), 1000u);
}

TEST(FlowWindow, OnceAcknowledgedItHoldsBackBeyondTheWindowUntilOldestEventsAreAcknowledged) {
  FlowWindow window(100);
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
  FlowWindow window(10);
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
  FlowWindow window(10);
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

TEST(FlowWindows, ReplacingOrClosingAnIdClosesItsWindowOnlyThat) {
  FlowWindows windows;
  auto first = std::make_shared<FlowWindow>(10);
  auto other = std::make_shared<FlowWindow>(10);
  for (auto* w : {first.get(), other.get()}) {
    w->acknowledge(0);
    w->sent(50);
  }
  windows.put("a", first);
  windows.put("b", other);
  auto second = std::make_shared<FlowWindow>(10);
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
