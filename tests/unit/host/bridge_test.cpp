// The native side of the bridge: every message answered exactly once, in the documented order
// of checks, own commands one at a time in arrival order.
#include "host/bridge.hpp"

#include <gtest/gtest.h>

#include <random>

#include "app/commands.hpp"
#include "ipc/args.hpp"
#include "support/recording_app_handle.hpp"

namespace varnolt {
namespace {

using testing::RecordingAppHandle;

// Commands of the test: app_version, echo of one text, and one that spins a nested loop.
struct BridgeRig {
  // The bridge is built while the table is still empty, yet it finds the commands added here and
  // later in single tests. This works only because it refers to the rig's table and does not copy
  // it.
  BridgeRig() : work([] {}), picker("/picked/folder"), bridge(commands, app, listeners, work, picker) {
    commands = build_command_table(app.store);
    commands.add("echo", [](Call& call) {
      Args in(call);
      auto text = in.text("text");
      // Decoding errors are gathered in `in`, so `text` may only be used after this check.
      if (!in.ok()) return in.reject();
      call.resolve(text);
    });
  }

  // Sends one message and runs the UI queue; returns every answer it got.
  std::vector<std::string> send(std::optional<std::string> text, bool local = true, std::string label = "main") {
    // The reply callback refers to this local vector, so `send` suits only messages answered
    // before it returns. For a later answer, a test calls `receive` itself with a vector that
    // lives long enough.
    std::vector<std::string> answers;
    bridge.receive({std::move(text), local, std::move(label), [&answers](std::string e) { answers.push_back(e); }});
    // Queued work runs here, on the test's own thread, so no waiting is needed before the answers
    // are read.
    work.drain();
    return answers;
  }
  std::string one(std::optional<std::string> text, bool local = true, std::string label = "main") {
    auto answers = send(std::move(text), local, std::move(label));
    EXPECT_EQ(answers.size(), 1u);
    // The count check above does not stop the function, so an unanswered message must not reach
    // `front()` on an empty vector.
    return answers.empty() ? std::string() : answers.front();
  }

  // The order of these members matters: the bridge comes last, so what it refers to is built
  // before it and destroyed after it.
  Dispatcher commands;
  RecordingAppHandle app;
  ListenerTable listeners;
  UiWorkQueue work;
  FixedFolderPicker picker;
  Bridge bridge;
};

// Takes plain text and lets the JSON writer escape it, which the rows with backquotes, quotes or a
// NUL character rely on.
std::string rejected(const std::string& text) { return R"({"ok":false,"error":)" + to_compact_json(Json(text)) + "}"; }
// Takes JSON that is already encoded, so a string result must be passed with its own quotes.
std::string resolved(const std::string& json) { return R"({"ok":true,"value":)" + json + "}"; }

// An empty optional is a message whose content was not text at all, which differs from an empty
// string.
struct MessageCase {
  std::optional<std::string> text;
  bool local;
  const char* label;
  std::string envelope;
};

class BridgeMessages : public ::testing::TestWithParam<MessageCase> {};

// A new rig for each row keeps listener ids predictable: the successful `listen` row can expect 1
// whatever ran before.
TEST_P(BridgeMessages, AnswersExactlyOnce) {
  BridgeRig rig;
  const auto& c = GetParam();
  EXPECT_EQ(rig.one(c.text, c.local, c.label), c.envelope);
}

// The rows also fix which check comes first. `garbage` from a foreign origin gets the permission
// text with an empty command name, not the JSON error, so the origin decides before the content is
// reported. An unknown facility gets the same refusal as a forbidden one. `plugin:dialog|message`
// passes the permission check and fails only afterwards, as not available. Argument errors of
// facilities use the short name, `listen`, and removing an unknown listener id answers null.
INSTANTIATE_TEST_SUITE_P(
    Routing, BridgeMessages,
    ::testing::Values(
        MessageCase{R"({"cmd":"app_version","args":{}})", true, "main", resolved(R"("0.1.0")")},
        MessageCase{R"({"cmd":"app_version"})", true, "main", resolved(R"("0.1.0")")},
        MessageCase{R"({"cmd":"echo","args":{"text":"é\"<"}})", true, "main", resolved(R"("é\"<")")},
        MessageCase{R"({"cmd":"echo","args":{}})", true, "main",
                    rejected("invalid args `text` for command `echo`: command echo missing required key text")},
        MessageCase{R"({"cmd":"App_version","args":{}})", true, "main", rejected("Command App_version not found")},
        MessageCase{R"({"cmd":"","args":{}})", true, "main", rejected("Command  not found")},
        MessageCase{R"({"cmd":"a\u0000b","args":{}})", true, "main",
                    rejected(std::string("Command a") + std::string(1, '\0') + "b not found")},
        MessageCase{std::nullopt, true, "main", rejected("invalid IPC call: the message is not text")},
        MessageCase{"not json", true, "main", rejected("invalid IPC call: the message is not JSON")},
        MessageCase{R"("\ud800")", true, "main", rejected("invalid IPC call: the message is not JSON")},
        MessageCase{"[1]", true, "main", rejected("invalid IPC call: the message is not an object")},
        // 100,000 nested arrays (200 kB) used to overflow the stack when the arguments were copied.
        MessageCase{R"({"cmd":"echo","args":{"text":)" + std::string(100000, '[') + std::string(100000, ']') + "}}",
                    true, "main", rejected("invalid IPC call: JSON nested deeper than 512 levels")},
        MessageCase{R"({"cmd":5})", true, "main", rejected("invalid IPC call: no command name")},
        MessageCase{R"({"cmd":"app_version","args":{}})", false, "main",
                    rejected("Command app_version not allowed by ACL")},
        MessageCase{R"({"cmd":"plugin:event|listen","args":{}})", false, "main",
                    rejected("Command plugin:event|listen not allowed by ACL")},
        MessageCase{"garbage", false, "main", rejected("Command  not allowed by ACL")},
        MessageCase{R"({"cmd":"plugin:dialog|confirm","args":{}})", true, "main",
                    rejected("Command plugin:dialog|confirm not allowed by ACL")},
        MessageCase{R"({"cmd":"plugin:nope|x","args":{}})", true, "main",
                    rejected("Command plugin:nope|x not allowed by ACL")},
        MessageCase{R"({"cmd":"plugin:event|listen","args":{"event":"a","handler":1}})", true, "other",
                    rejected("Command plugin:event|listen not allowed by ACL")},
        MessageCase{R"({"cmd":"plugin:event|listen","args":{"event":"a","target":{"kind":"Any"},"handler":4}})", true,
                    "main", resolved("1")},
        MessageCase{R"({"cmd":"plugin:event|listen","args":{"handler":4}})", true, "main",
                    rejected("invalid args `event` for command `listen`: command listen missing required key event")},
        MessageCase{R"({"cmd":"plugin:event|listen","args":{"event":"a","handler":-1}})", true, "main",
                    rejected("invalid args `handler` for command `listen`: invalid value: integer `-1`, expected u32")},
        MessageCase{
            R"({"cmd":"plugin:event|unlisten","args":{"event":"a","eventId":"1"}})", true, "main",
            rejected("invalid args `eventId` for command `unlisten`: invalid type: string \"1\", expected u32")},
        MessageCase{R"({"cmd":"plugin:event|unlisten","args":{"event":"a","eventId":3}})", true, "main",
                    resolved("null")},
        MessageCase{
            R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true,"multiple":false,"title":"T"}}})", true,
            "main", resolved(R"("/picked/folder")")},
        MessageCase{R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":false}}})", true, "main",
                    rejected("the dialog facility only picks folders")},
        MessageCase{R"({"cmd":"plugin:dialog|message","args":{}})", true, "main",
                    rejected("the plugin:dialog|message facility command is not available in this program")}));

// Ids count up from 1 within the table, even for the same event, and removing one leaves the other
// listener registered.
TEST(Bridge, ListenThenUnlistenChangesTheHostTable) {
  BridgeRig rig;
  EXPECT_EQ(rig.one(R"({"cmd":"plugin:event|listen","args":{"event":"pty:data","handler":3}})"), resolved("1"));
  EXPECT_EQ(rig.one(R"({"cmd":"plugin:event|listen","args":{"event":"pty:data","handler":5}})"), resolved("2"));
  EXPECT_EQ(rig.listeners.count("pty:data"), 2u);
  EXPECT_EQ(rig.one(R"({"cmd":"plugin:event|unlisten","args":{"event":"pty:data","eventId":1}})"), resolved("null"));
  EXPECT_EQ(rig.listeners.count("pty:data"), 1u);
}

TEST(Bridge, ACancelledPickerAnswersNull) {
  BridgeRig rig;
  FixedFolderPicker cancel("");
  // The bridge keeps using this object for later calls, so it must live until the last message has
  // been handled.
  rig.bridge.set_folder_picker(cancel);
  EXPECT_EQ(rig.one(R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true}}})"), resolved("null"));
}

TEST(Bridge, ALaterAnswerComesOnceWhenThePickerAnswers) {
  // Stores the completion callback instead of calling it, so the test decides when the dialog is
  // answered. It is declared before the rig and thus outlives the bridge.
  struct LaterPicker : FolderPicker {
    std::function<void(std::optional<std::string>)> pending;
    void pick_folder(const std::string&, std::function<void(std::optional<std::string>)> done) override {
      pending = std::move(done);
    }
  } later;
  BridgeRig rig;
  rig.bridge.set_folder_picker(later);
  std::vector<std::string> answers;
  // Goes to `receive` directly because the answer arrives long after `send` would have returned
  // and dropped its vector.
  rig.bridge.receive({R"({"cmd":"plugin:dialog|open","args":{"options":{"directory":true}}})", true, "main",
                      [&](std::string e) { answers.push_back(e); }});
  rig.work.drain();
  EXPECT_TRUE(answers.empty());
  // Other calls go on while the dialog is open.
  EXPECT_EQ(rig.one(R"({"cmd":"app_version"})"), resolved(R"("0.1.0")"));
  later.pending("/home/u/p");
  // A picker that calls back twice must not produce a second answer; only the first path is
  // expected below.
  later.pending("/again");
  EXPECT_EQ(answers, (std::vector<std::string>{resolved(R"("/home/u/p")")}));
}

// Checks the ordering when a command runs a nested loop, as a modal dialog would: waiting work
// must not start inside the running command.
TEST(Bridge, CommandsRunOneAtATimeInArrivalOrder) {
  BridgeRig rig;
  std::vector<std::string> log;
  rig.commands.add("slow", [&](Call& call) {
    log.push_back("slow:start");
    // This drain is the temptation: a bridge without a guard would log `quick` or `task` between
    // `slow:start` and `slow:end`.
    rig.work.drain();  // a nested main loop inside the command
    log.push_back("slow:end");
    call.resolve(nullptr);
  });
  rig.commands.add("quick", [&](Call& call) {
    log.push_back("quick");
    call.resolve(nullptr);
  });
  std::vector<std::string> answers;
  auto reply = [&](std::string e) { answers.push_back(e); };
  // Both messages share one callback, so the count at the end shows that neither answer was lost
  // or doubled.
  rig.bridge.receive({R"({"cmd":"slow"})", true, "main", reply});
  rig.bridge.receive({R"({"cmd":"quick"})", true, "main", reply});
  // A task from another thread waits for the running command too.
  rig.app.run_tasks_at_once = false;
  rig.work.post([&] { log.push_back("task"); });
  rig.work.drain();
  EXPECT_EQ(log, (std::vector<std::string>{"slow:start", "slow:end", "quick", "task"}));
  EXPECT_EQ(answers.size(), 2u);
}

// Feeds 3000 random messages to one rig, so listeners registered by earlier ones stay in place for
// later ones.
TEST(Bridge, RandomMessagesAreEachAnsweredOnce) {
  BridgeRig rig;
  // The seed is fixed, and the standard defines this generator's sequence, so a failing message
  // comes up again on the next run.
  std::mt19937 rng(20261216);
  const std::vector<std::string> pieces = {"{",
                                           "}",
                                           "[",
                                           "]",
                                           ",",
                                           ":",
                                           "\"cmd\"",
                                           "\"args\"",
                                           "1",
                                           "null",
                                           "\"app_version\"",
                                           "\"plugin:event|listen\"",
                                           "\"plugin:dialog|open\"",
                                           "\"\\u",
                                           "\"echo\"",
                                           "{\"text\":",
                                           "\xff",
                                           "\"",
                                           "true",
                                           " "};
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    // From 0 to 11 pieces, so the empty message occurs as well.
    int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
    // About one message in four begins like a real call, which makes it more likely to get beyond
    // the parser.
    if (rng() % 4 == 0) text = R"({"cmd":)" + text;
    // About one in five comes from a foreign origin and must still be answered.
    bool local = rng() % 5 != 0;
    auto answers = rig.send(text, local);
    ASSERT_EQ(answers.size(), 1u) << text;
    // The answer has to be valid JSON itself, even when the message held broken text.
    auto envelope = parse_json(answers.front());
    ASSERT_TRUE(envelope) << answers.front();
    ASSERT_TRUE((*envelope)["ok"].is_boolean());
  }
}

}  // namespace
}  // namespace varnolt
