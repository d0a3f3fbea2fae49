// The host's listener table and the delivery script it writes for a batch.
#include "host/listeners.hpp"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

// Registers listeners by event name and handler number, then checks what a batch of queued events
// becomes. An event gives one record per listener of its name, in batch order and then in order of
// registration, and an event nobody listens to gives none. The script form writes the payload into
// each record, while the delivery form refers to payloads by index and points into the caller's
// batch, which must therefore outlive it. Ids grow across event names, and removing a listener
// takes both the name and the id.
TEST(Listeners, DeliversEachEventToEachListenerInBatchOrder) {
  ListenerTable table;
  auto a = table.listen("pty:data", 7);
  auto b = table.listen("pty:data", 9);
  auto c = table.listen("pty:exit", 7);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  std::vector<QueuedEvent> batch = {{"pty:data", {}, "s", "x\"\x1b"}, {"fs:changed", "null"}, {"pty:exit", R"("s")"}};
  EXPECT_EQ(table.delivery_script(batch),
            "window.__host.__deliver([" +
                std::string(R"({"event":"pty:data","id":1,"handler":7,"payload":{"id":"s","data":"x\"\u001b"}},)") +
                R"({"event":"pty:data","id":2,"handler":9,"payload":{"id":"s","data":"x\"\u001b"}},)" +
                R"({"event":"pty:exit","id":3,"handler":7,"payload":"s"}]);)");
}

TEST(Listeners, ADeliveryNamesEachPayloadOnceByItsIndex) {
  ListenerTable table;
  table.listen("pty:data", 7);
  table.listen("pty:data", 9);
  table.listen("pty:exit", 7);
  std::vector<QueuedEvent> batch = {{"pty:data", {}, "s", "x"}, {"fs:changed", "null"}, {"pty:exit", R"("s")"}};
  auto delivery = table.delivery(batch);
  // Both pty:data records share payload 0. fs:changed has no listener and takes no index, so
  // pty:exit, third in the batch, gets 1.
  EXPECT_EQ(delivery.records_json, R"([{"event":"pty:data","id":1,"handler":7,"payload":0},)"
                                   R"({"event":"pty:data","id":2,"handler":9,"payload":0},)"
                                   R"({"event":"pty:exit","id":3,"handler":7,"payload":1}])");
  ASSERT_EQ(delivery.payloads.size(), 2u);
  EXPECT_EQ(delivery.payloads[0], &batch[0]);
  EXPECT_EQ(delivery.payloads[1], &batch[2]);
  table.clear();
  // With no records the text is empty, not an empty JSON array.
  EXPECT_EQ(table.delivery(batch).records_json, "");
  EXPECT_TRUE(table.delivery(batch).payloads.empty());
}

TEST(Listeners, UnlistenAndANewPageStopDeliveries) {
  ListenerTable table;
  auto a = table.listen("mc:queue", 1);
  table.listen("mc:queue", 2);
  table.unlisten("mc:queue", a);
  table.unlisten("mc:queue", 999);  // unknown id: nothing happens
  table.unlisten("no:such", a);     // unknown event: nothing happens
  EXPECT_EQ(table.count("mc:queue"), 1u);
  std::vector<QueuedEvent> batch = {{"mc:queue", "{}"}};
  // The second listener of the same event must survive the removal of the first.
  EXPECT_NE(table.delivery_script(batch).find("\"handler\":2"), std::string::npos);
  EXPECT_EQ(table.delivery_script(batch).find("\"handler\":1"), std::string::npos);
  table.clear();
  EXPECT_EQ(table.delivery_script(batch), "");
}

TEST(Listeners, NamesAreWrittenByTheJsonWriter) {
  ListenerTable table;
  const std::string odd = "a\"b</script>\n\u2028";
  table.listen(odd, 1);
  auto script = table.delivery_script({{odd, "null"}});
  EXPECT_NE(script.find(R"("event":"a\"b</script>\n)"), std::string::npos) << script;
  // This looks for a real line break, which would end a JavaScript string literal early; the raw
  // string above matches a backslash followed by n.
  EXPECT_EQ(script.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace varnolt
