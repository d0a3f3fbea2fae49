// The event queue: order across producer threads, batches, the byte bound and its waits, and the
// prompts' events that go ahead of the bulk ones.
#include "host/event_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "poll.hpp"

namespace varnolt {
namespace {

using testing::eventually;

QueuedEvent event_of(std::string payload, std::string name = "e") { return {std::move(name), std::move(payload)}; }
QueuedEvent output_of(std::string text) { return {"pty:data", {}, {}, std::move(text)}; }

std::vector<QueuedEvent> take_all(EventQueue& queue, std::size_t max_bytes = 1 << 20) {
  std::vector<QueuedEvent> out;
  while (auto batch = queue.take(max_bytes)) {
    for (auto& e : batch->events) out.push_back(std::move(e));
    queue.release(batch->id);
  }
  return out;
}

TEST(EventQueue, KeepsEachProducersOrderAndLosesNothing) {
  std::atomic<int> wakes{0};
  EventQueue queue(1 << 30, [&] { ++wakes; });
  constexpr int kThreads = 6, kEach = 2000;
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t)
    producers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) queue.push(event_of(std::to_string(i), "t" + std::to_string(t)));
    });
  std::vector<QueuedEvent> seen;
  while (seen.size() < kThreads * kEach) {
    auto more = take_all(queue, 4096);
    seen.insert(seen.end(), more.begin(), more.end());
  }
  for (auto& p : producers) p.join();
  std::map<std::string, int> next;
  for (const auto& e : seen) {
    EXPECT_EQ(std::stoi(e.payload_json), next[e.name]) << e.name;
    next[e.name] = std::stoi(e.payload_json) + 1;
  }
  EXPECT_EQ(next.size(), std::size_t(kThreads));
  EXPECT_GE(wakes.load(), 1);
  EXPECT_EQ(queue.held_bytes(), 0u);
}

TEST(EventQueue, GlobalOrderIsPushOrder) {
  EventQueue queue(1 << 20, [] {});
  for (int i = 0; i < 50; ++i) queue.push(event_of(std::to_string(i), i % 2 ? "agent:gone" : "pty:exit"));
  auto seen = take_all(queue, 10);
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i].payload_json, std::to_string(i));
}

TEST(EventQueue, WakesOncePerEmptyQueue) {
  int wakes = 0;
  EventQueue queue(1 << 20, [&] { ++wakes; });
  queue.push(event_of("1"));
  queue.push(event_of("2"));
  EXPECT_EQ(wakes, 1);
  auto batch = queue.take(1 << 20);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->events.size(), 2u);
  queue.push(event_of("3"));  // a drain is still under way: it takes this one too
  EXPECT_EQ(wakes, 1);
  ASSERT_TRUE(queue.take(1 << 20));
  EXPECT_FALSE(queue.take(1 << 20));  // empty: the next push wakes again
  queue.push(event_of("4"));
  EXPECT_EQ(wakes, 2);
}

TEST(EventQueue, BatchesStopAtTheirByteSizeButHoldAtLeastOneEvent) {
  EventQueue queue(1 << 20, [] {});
  queue.push(event_of(std::string(100, 'a')));
  queue.push(event_of(std::string(10, 'b')));
  queue.push(event_of(std::string(10, 'c')));
  auto first = queue.take(50);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->events.size(), 1u);  // larger than the batch size alone
  auto second = queue.take(50);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->events.size(), 2u);
  EXPECT_EQ(queue.held_bytes(), 101u + 11u + 11u);  // unfinished batches still count
  queue.release(first->id);
  queue.release(first->id);  // a second release changes nothing
  EXPECT_EQ(queue.held_bytes(), 22u);
}

TEST(EventQueue, BatchesStopAtTheirEventCount) {
  EventQueue queue(1 << 20, [] {});
  for (int i = 0; i < 7; ++i) queue.push(event_of(std::to_string(i)));
  std::vector<std::size_t> sizes;
  while (auto batch = queue.take(1 << 20, 3)) {
    sizes.push_back(batch->events.size());
    queue.release(batch->id);
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 3, 1}));
}

TEST(EventQueue, BoundedProducerWaitsUntilThePageHasRunTheEvents) {
  // Each event is 1 + 39 = 40 bytes; the bound lets two be held.
  EventQueue queue(100, [] {});
  std::atomic<int> pushed{0};
  std::thread producer([&] {
    for (int i = 0; i < 6; ++i) {
      queue.push_bounded(event_of(std::string(39, 'x')));
      ++pushed;
    }
  });
  ASSERT_TRUE(eventually([&] { return pushed.load() == 2; }));
  auto batch = queue.take(1 << 20);  // handed to the page, not yet run: still counted
  ASSERT_TRUE(batch);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(pushed.load(), 2);
  EXPECT_LE(queue.held_bytes(), 100u);
  queue.release(batch->id);
  ASSERT_TRUE(eventually([&] { return pushed.load() == 4; }));
  // A new page: what the old one held is forgotten, so the producer goes on.
  ASSERT_TRUE(queue.take(1 << 20));
  queue.release_all();
  ASSERT_TRUE(eventually([&] { return pushed.load() == 6; }));
  producer.join();
  EXPECT_EQ(take_all(queue).size(), 2u);
}

TEST(EventQueue, AStreamsEventsPushedTogetherKeepTheirOrderWakeOnceAndWaitForRoomForAll) {
  // Each event is 40 bytes (1 + 39; of output, 8 + 1 + 31); the bound lets two be held, so three
  // together wait until nothing is held, and then pass as one.
  std::atomic<int> wakes{0};
  EventQueue queue(100, [&] { ++wakes; });
  queue.push_bounded(event_of(std::string(39, 'a')));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    std::vector<QueuedEvent> three;
    for (char c : {'1', '2', '3'}) three.push_back(output_of(std::string(31, c)));
    queue.push_stream("s", std::move(three), OutputLane::bulk);
    pushed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(pushed.load()) << "40 held + 120 would pass the bound";
  auto first = queue.take(1 << 20);
  ASSERT_TRUE(first);
  EXPECT_FALSE(queue.take(1 << 20));  // the queue is empty: the next push wakes
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(pushed.load()) << "a batch handed to the page still counts";
  queue.release(first->id);
  ASSERT_TRUE(eventually([&] { return pushed.load(); }));
  producer.join();
  EXPECT_EQ(wakes.load(), 2) << "one for the first event, one for the three";
  auto seen = take_all(queue);
  ASSERT_EQ(seen.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(seen[i].text, std::string(31, static_cast<char>('1' + i)));
}

TEST(EventQueue, PlainEmitAndTheUiThreadNeverWait) {
  EventQueue queue(10, [] {});  // built on this thread: this is the UI thread
  for (int i = 0; i < 5; ++i) queue.push_bounded(event_of(std::string(20, 'u')));
  std::thread plain([&] {
    for (int i = 0; i < 5; ++i) queue.push(event_of(std::string(20, 'p')));
  });
  plain.join();
  EXPECT_EQ(queue.queued_events(), 10u);
}

TEST(EventQueue, AnEventLargerThanTheBoundPassesWhenNothingIsHeld) {
  EventQueue queue(10, [] {});
  std::thread producer([&] { queue.push_bounded(event_of(std::string(1000, 'z'))); });
  producer.join();
  EXPECT_EQ(queue.queued_events(), 1u);
}

std::vector<std::string> payloads(const std::vector<QueuedEvent>& events) {
  std::vector<std::string> out;
  out.reserve(events.size());
  for (const auto& e : events) out.push_back(e.carries_output() ? e.text : e.payload_json);
  return out;
}

TEST(EventQueue, APromptsEventsGoAheadOfTheBulkWithoutWaitingYetFollowTheirOwnStreamsBulk) {
  // Each bulk event is 8 + 42 = 50 bytes; pushed together they pass the bound of 100 (nothing was
  // held), so anything bounded now waits until the page has run them.
  EventQueue queue(100, [] {});
  std::thread flood([&] {
    queue.push_stream("a", {output_of(std::string(42, '1')), output_of(std::string(42, '2'))}, OutputLane::bulk);
  });
  flood.join();
  std::thread echo([&] { queue.push_stream("b", {output_of("echo b")}, OutputLane::prompt); });
  echo.join();                                                        // a prompt does not wait for room
  queue.push_stream("a", {output_of("echo a")}, OutputLane::prompt);  // behind a's bulk, in its order

  auto first = queue.take(1 << 20);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->prompt);
  EXPECT_EQ(payloads(first->events), std::vector<std::string>{"echo b"});
  queue.release(first->id);
  EXPECT_EQ(payloads(take_all(queue)),
            (std::vector<std::string>{std::string(42, '1'), std::string(42, '2'), "echo a"}));

  // With a's bulk gone, a's next prompt goes ahead again.
  queue.push_stream("c", {output_of("bulk c")}, OutputLane::bulk);
  queue.push_stream("a", {output_of("echo a2")}, OutputLane::prompt);
  EXPECT_EQ(payloads(take_all(queue)), (std::vector<std::string>{"echo a2", "bulk c"}));
}

TEST(EventQueue, BulkBatchesHandedOutStopAtTheirLimitWhilePromptsPassAndAReleaseWakesTheRest) {
  std::atomic<int> wakes{0};
  EventQueue queue(
      1 << 20, [&] { ++wakes; }, std::this_thread::get_id(), 2);
  for (char c : {'1', '2', '3'}) queue.push_stream("a", {output_of(std::string(1, c))}, OutputLane::bulk);
  ASSERT_EQ(wakes.load(), 1);
  auto one = queue.take(1);
  auto two = queue.take(1);
  ASSERT_TRUE(one && two);
  EXPECT_FALSE(queue.take(1)) << "two bulk batches are in the page";
  queue.push_stream("b", {output_of("echo")}, OutputLane::prompt);
  EXPECT_EQ(wakes.load(), 2);
  auto echo = queue.take(1);
  ASSERT_TRUE(echo);
  EXPECT_EQ(payloads(echo->events), std::vector<std::string>{"echo"});
  EXPECT_FALSE(queue.take(1));
  queue.release(echo->id);
  EXPECT_EQ(wakes.load(), 2) << "a prompt's batch makes no room for the bulk";
  queue.release(one->id);
  EXPECT_EQ(wakes.load(), 3) << "the released bulk batch makes room: delivery goes on";
  auto three = queue.take(1);
  ASSERT_TRUE(three);
  EXPECT_EQ(payloads(three->events), std::vector<std::string>{"3"});
}

// The output of streams that no page terminal shows waits for the hand-over that the first of it
// arranges, once; the stream's shown output, or its end (no events), takes it along first.
TEST(EventQueue, HeldOutputWaitsForItsHandOverUnlessItsStreamGoesOnInAnotherLane) {
  int wakes = 0, hand_overs = 0;
  EventQueue queue(
      1 << 20, [&] { ++wakes; }, std::this_thread::get_id(), 0, [&] { ++hand_overs; });
  queue.push_stream("a", {output_of("a1")}, OutputLane::held);
  queue.push_stream("b", {output_of("b1")}, OutputLane::held);
  queue.push_stream("a", {output_of("a2")}, OutputLane::held);
  EXPECT_EQ(hand_overs, 1);
  EXPECT_EQ(wakes, 0) << "held output wakes no delivery";
  EXPECT_EQ(queue.queued_events(), 3u);
  EXPECT_FALSE(queue.take(1 << 20));

  queue.push(event_of("x"));
  EXPECT_EQ(payloads(take_all(queue)), std::vector<std::string>{"x"});
  queue.push_stream("a", {}, OutputLane::bulk);  // a's end
  EXPECT_EQ(payloads(take_all(queue)), (std::vector<std::string>{"a1", "a2"}));
  queue.push_stream("b", {output_of("echo b")}, OutputLane::prompt);
  auto batch = queue.take(1 << 20);
  ASSERT_TRUE(batch);
  EXPECT_FALSE(batch->prompt) << "a prompt follows what its stream held";
  EXPECT_EQ(payloads(batch->events), (std::vector<std::string>{"b1", "echo b"}));
  queue.release(batch->id);
  EXPECT_FALSE(queue.take(1 << 20));

  queue.push_stream("c", {output_of("c1")}, OutputLane::held);
  EXPECT_EQ(hand_overs, 1) << "the hand-over arranged is still due";
  const int before = wakes;
  queue.release_held();
  EXPECT_EQ(wakes, before + 1);
  EXPECT_EQ(payloads(take_all(queue)), std::vector<std::string>{"c1"});
  queue.push_stream("c", {output_of("c2")}, OutputLane::held);
  EXPECT_EQ(hand_overs, 2);
  EXPECT_EQ(queue.held_bytes(), std::string("pty:datac").size() + 2) << "held output counts against the bound";
}

}  // namespace
}  // namespace varnolt
