// The UI work queue: arrival order, one item at a time even across nested main loops.
#include "host/ui_queue.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace varnolt {
namespace {

// Posted work waits until drain runs it on the calling thread, and the callback given to the
// constructor signals that a drain is due. The tests call drain by hand in place of a main loop
// and log what ran. A drain from inside a running item starts nothing; the outer one goes on with
// the rest.
TEST(UiWorkQueue, RunsItemsInArrivalOrderAndWakesOnce) {
  int wakes = 0;
  UiWorkQueue work([&] { ++wakes; });
  std::vector<int> ran;
  for (int i = 0; i < 5; ++i) work.post([&, i] { ran.push_back(i); });
  // The first post wakes and the other four rely on that same drain; once it has emptied the
  // queue, the next post wakes again.
  EXPECT_EQ(wakes, 1);
  work.drain();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
  work.post([] {});
  EXPECT_EQ(wakes, 2);
}

TEST(UiWorkQueue, ANestedLoopInsideAnItemNeverStartsTheNextOne) {
  UiWorkQueue work([] {});
  std::vector<std::string> log;
  work.post([&] {
    log.push_back("first:start");
    work.post([&] { log.push_back("second"); });
    work.drain();  // what a nested main loop would do when its idle source fires
    EXPECT_FALSE(log.back() == "second");
    log.push_back("first:end");
  });
  work.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"first:start", "first:end", "second"}));
  EXPECT_FALSE(work.busy());
}

TEST(UiWorkQueue, RunOrPostRunsAtOnceOnlyWhenNothingIsAhead) {
  int wakes = 0;
  UiWorkQueue work([&] { ++wakes; });
  std::vector<std::string> log;
  work.run_or_post([&] { log.push_back("now"); });
  EXPECT_EQ(log, (std::vector<std::string>{"now"}));
  EXPECT_EQ(wakes, 0);
  work.post([&] { log.push_back("queued"); });
  work.run_or_post([&] { log.push_back("behind"); });  // must not overtake the queued item
  EXPECT_EQ(log.size(), 1u);
  // The inner item joins the queue while this one still runs, so "outer" is logged first.
  work.post([&] {
    work.run_or_post([&] { log.push_back("inner"); });  // from inside an item: waits
    log.push_back("outer");
  });
  work.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"now", "queued", "behind", "outer", "inner"}));
}

TEST(UiWorkQueue, TasksFromOtherThreadsKeepTheirOrder) {
  UiWorkQueue work([] {});
  std::vector<int> ran;
  std::thread other([&] {
    for (int i = 0; i < 1000; ++i) work.post([&, i] { ran.push_back(i); });
  });
  // Joining first means all 1000 items are queued before the drain, and only this thread touches
  // the vector.
  other.join();
  work.drain();
  ASSERT_EQ(ran.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(ran[i], i);
}

TEST(UiWorkQueue, AThrowingItemDoesNotStopTheQueue) {
  UiWorkQueue work([] {});
  bool after = false;
  work.post([] { throw std::runtime_error("boom"); });
  work.post([&] { after = true; });
  work.drain();
  EXPECT_TRUE(after);
  // The item that threw has left the queue too, and its exception did not come out of drain.
  EXPECT_EQ(work.pending(), 0u);
}

}  // namespace
}  // namespace varnolt
