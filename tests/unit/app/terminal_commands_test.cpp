// The terminal commands through the command table: argument decoding and rejection texts, and
// what the wrappers hand to the bodies.
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "session_fixture.hpp"
#include "support/call_runner.hpp"

namespace varnolt {
namespace {

using testing::eventually;
using testing::read_text;
using testing::rejection;
using testing::run_call_text;
using testing::SessionTest;

// One table row. The arguments stay raw JSON text instead of a built value, because a repeated
// `id` key would be lost if it first went through a parsed object, and the rejection for it could
// not be tested.
struct Rejection {
  const char* command;
  const char* args;
  const char* text;  // the rejection, or "" for a success answering null
};

// GoogleTest builds a new fixture object for each row, so a session can't carry over from one row
// to the next. The rows start none themselves, which is why a well-formed call on `x` ends in the
// unknown-session text.
class TerminalCommandArgs : public SessionTest, public ::testing::WithParamInterface<Rejection> {};

// Runs one row through the same path as a page's call: the text is parsed, the command is looked
// up in the table, and its wrapper decodes the arguments before the body is called.
TEST_P(TerminalCommandArgs, DecodeInDeclaredOrderAndRejectWithTheExactText) {
  const Rejection& c = GetParam();
  auto out = run_call_text(build_command_table(app_->store), *app_, c.command, c.args);
  // Both flags come first, because the reply says nothing useful when no command took the call or
  // none answered it.
  ASSERT_TRUE(out.handled && out.answered);
  if (*c.text == '\0') {
    EXPECT_TRUE(out.reply.ok) << out.reply.json;
    EXPECT_EQ(out.reply.json, "null");
  } else {
    // The whole text is compared, so the argument path, the command name and the wording are fixed
    // by the table below. Changing any of them means changing the row.
    EXPECT_EQ(rejection(out), c.text);
  }
  // Checked for the successful rows too: none of them names a command that should start the agent.
  EXPECT_EQ(fakes_.starts("claude"), 0u) << "a rejected call runs no body";
}

// The first failing argument in declared order wins: `pty_start` with only `cols` -1 complains
// about the missing `id`, not about -1. Range rows sit at the edges: 0 and 65535 fit u16 and get
// as far as the session lookup, 70000 does not; 4294967296 is one more than the largest u32. Among
// acknowledgements, the first failing entry gives the text, so unknown `x` hides the missing
// `events` of `y`. Unknown keys are ignored, an entry may also be the array `["x",3]`, and a blank
// prompt for an unknown session succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalCommandArgs,
    ::testing::Values(
        Rejection{"pty_kill", "{}",
                  "invalid args `id` for command `pty_kill`: command pty_kill missing required key id"},
        Rejection{"pty_kill", R"j({"id":"none","state":1,"extra":[]})j", ""}, Rejection{"pty_kill_all", "{}", ""},
        Rejection{"pty_kill_all", R"j({"id":5})j", ""},
        Rejection{"pty_resize", R"j({"id":"x","cols":80.0,"rows":1})j",
                  "invalid args `cols` for command `pty_resize`: invalid type: floating point `80.0`, expected u16"},
        Rejection{"pty_resize", R"j({"id":"x","cols":70000,"rows":1})j",
                  "invalid args `cols` for command `pty_resize`: invalid value: integer `70000`, expected u16"},
        Rejection{"pty_resize", R"j({"id":"x","cols":1,"rows":-1})j",
                  "invalid args `rows` for command `pty_resize`: invalid value: integer `-1`, expected u16"},
        Rejection{"pty_resize", R"j({"id":"x","cols":"80","rows":1})j",
                  "invalid args `cols` for command `pty_resize`: invalid type: string \"80\", expected u16"},
        Rejection{"pty_resize", R"j({"id":"x","cols":0,"rows":65535})j", "session PTY inconnue"},
        Rejection{"pty_ack", R"j({"id":"x","events":3})j",
                  "invalid args `acks` for command `pty_ack`: command pty_ack missing required key acks"},
        Rejection{"pty_ack", R"j({"acks":{"id":"x","events":3}})j",
                  "invalid args `acks` for command `pty_ack`: invalid type: map, expected a sequence"},
        Rejection{"pty_ack", R"j({"acks":[]})j", ""},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x"}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: missing field `events`"},
        Rejection{"pty_ack", R"j({"acks":[{"events":1}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: missing field `id`"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":1.5}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: invalid type: floating point `1.5`, expected u32"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":-1}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: invalid value: integer `-1`, expected u32"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":4294967296}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: invalid value: integer `4294967296`, expected u32"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":"2"}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: invalid type: string \"2\", expected u32"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":1,"id":"y"}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: duplicate field `id`"},
        Rejection{"pty_ack", R"j({"acks":["x"]})j",
                  "invalid args `acks[0]` for command `pty_ack`: invalid type: string \"x\", expected struct PtyAck"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":3}]})j", "session PTY inconnue : x"},
        Rejection{"pty_ack", R"j({"acks":[["x",3]]})j", "session PTY inconnue : x"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":3},{"id":"y"},{"id":"z","events":1}]})j",
                  "session PTY inconnue : x"},
        Rejection{"pty_ack", R"j({"acks":[{"id":"x","events":null},{"id":"y","events":1}]})j",
                  "invalid args `acks[0]` for command `pty_ack`: invalid type: null, expected u32"},
        Rejection{"pty_write", R"j({"id":"x"})j",
                  "invalid args `data` for command `pty_write`: command pty_write missing required key data"},
        Rejection{"pty_write", R"j({"id":"x","data":""})j", "session PTY inconnue"},
        Rejection{"pty_write_bytes", R"j({"id":"x","data":"\u00ff"})j", "session PTY inconnue"},
        Rejection{"pty_write_bytes", R"j({"id":"x","data":"\u0100"})j",
                  "données binaires invalides : un caractère dépasse U+00FF"},
        Rejection{"pty_start", R"j({"cols":-1})j",
                  "invalid args `id` for command `pty_start`: command pty_start missing required key id"},
        Rejection{"pty_start", R"j({"id":"a","cwd":"/","provider":"claude","cols":80,"rows":24})j",
                  "invalid args `resume` for command `pty_start`: command pty_start missing required key resume"},
        Rejection{"pty_start", R"j({"id":"a","cwd":"/","provider":"claude","resume":"false","cols":80,"rows":24})j",
                  "invalid args `resume` for command `pty_start`: invalid type: string \"false\", expected a boolean"},
        Rejection{"pty_start",
                  R"j({"id":"a","cwd":"/","provider":"claude","sessionUuid":7,"resume":false,"cols":80,"rows":24})j",
                  "invalid args `sessionUuid` for command `pty_start`: invalid type: integer `7`, expected a string"},
        Rejection{"pty_start",
                  R"j({"id":"a","cwd":"/","provider":"claude","resume":false,"target":"local","cols":80,"rows":24})j",
                  "invalid args `target` for command `pty_start`: invalid type: string \"local\", expected internally "
                  "tagged enum Target"},
        Rejection{"pty_start", R"j({"id":"a","cwd":"/","provider":"Claude","resume":false,"cols":80,"rows":24})j",
                  "provider inconnu : Claude"},
        Rejection{"shell_start", R"j({"id":"a","cwd":"/","target":null,"cols":80})j",
                  "invalid args `rows` for command `shell_start`: command shell_start missing required key rows"},
        Rejection{
            "pty_queue_prompt", R"j({"id":"a","text":"x","submit":1})j",
            "invalid args `submit` for command `pty_queue_prompt`: invalid type: integer `1`, expected a boolean"},
        Rejection{"pty_queue_prompt", R"j({"id":"a","text":"   ","submit":true})j", ""}));

// A fixture without the parameter interface, for tests that start sessions and follow their
// effects instead of reading a row.
class TerminalCommands : public SessionTest {};

// Starts the agent three times, with both keys left out, with both null, and with an explicit
// local target, and expects the same command line and terminal size from each.
TEST_F(TerminalCommands, AnAbsentOrNullConversationIdAndTargetStartTheSameLocalAgent) {
  auto table = build_command_table(app_->store);
  const std::string cwd = fakes_.dir().string();
  // The two non-empty variants begin with a comma because they are appended after the last fixed
  // member, just before the closing brace.
  for (const char* extra : {"", R"j(,"sessionUuid":null,"target":null)j", R"j(,"target":{"kind":"local"})j"}) {
    // The number of started sessions makes the id, so it must grow by one per round, or the next
    // start would reuse an id that is still taken.
    std::string id = "s" + std::to_string(started_.size());
    std::string args = R"j({"id":")j" + id + R"j(","cwd":")j" + cwd +
                       R"j(","provider":"claude","resume":true,"cols":90,"rows":20)j" + extra + "}";
    auto out = run_call_text(table, *app_, "pty_start", args);
    ASSERT_TRUE(out.reply.ok) << out.reply.json;
    EXPECT_EQ(out.reply.json, "null");
    started_.push_back(id);
    // The pid picks out this start's records among those the fake program has left for earlier
    // rounds.
    long pid = ready(id);
    // `resume` is true in the call, yet the arguments hold only the permission mode: without a
    // conversation id there is nothing to name for resuming.
    EXPECT_EQ(fakes_.argv("claude", pid), (std::vector<std::string>{"--permission-mode", "default"})) << extra;
    // The program reports rows before columns, the reverse of the call: `cols` 90 and `rows` 20
    // read as "20 90".
    EXPECT_EQ(read_text(fakes_.record("claude", pid, "size")), "20 90\n");
  }
}

// Follows one shell session from start to end through the wrappers: write, resize, then the call
// that ends the sessions.
TEST_F(TerminalCommands, WriteReachesTheProgramAndKillAllAnswersNull) {
  auto table = build_command_table(app_->store);
  auto start =
      run_call_text(table, *app_, "shell_start", R"j({"id":"sh","cwd":"/","target":null,"cols":80,"rows":24})j");
  ASSERT_TRUE(start.reply.ok) << start.reply.json;
  started_.push_back("sh");
  ready("sh");
  // Inside the raw literal `\n` is a JSON escape, so decoding turns it into a real newline and the
  // program receives a complete line. The accented letter checks that text travels as UTF-8.
  auto write = run_call_text(table, *app_, "pty_write", R"j({"id":"sh","data":"héllo\n"})j");
  ASSERT_TRUE(write.reply.ok) << write.reply.json;
  EXPECT_TRUE(wait_output("sh", "GOT:héllo"));
  // A size of zero by zero is accepted for a live session; the decoder's range check alone would
  // not show that.
  auto resize = run_call_text(table, *app_, "pty_resize", R"j({"id":"sh","cols":0,"rows":0})j");
  EXPECT_TRUE(resize.reply.ok) << resize.reply.json;
  auto all = run_call_text(table, *app_, "pty_kill_all", "{}");
  EXPECT_EQ(all.reply.json, "null");
  // The sessions must already be out of the table when the reply is there, not some time later.
  EXPECT_EQ(table_size(), 0u);
}

// The page's acknowledgements of one task come in one call: each session's window takes its own
// count, and an entry of an ended session or a malformed one holds back none of the others.
TEST_F(TerminalCommands, OneAcknowledgementCallAcknowledgesEachSessionsWindow) {
  auto table = build_command_table(app_->store);
  // Sessions `a` and `b` get acknowledged by the first call, while `c` is the control that must
  // stay untouched.
  for (const char* id : {"a", "b", "c"}) {
    ASSERT_TRUE(start_shell(id));
    ready(id);
  }
  // Counts the output events of one session as the page would, and returns text because the number
  // is spliced into the JSON below.
  auto seen = [&](const std::string& id) {
    std::size_t events = 0;
    for (auto& e : app_->events_named("pty:data"))
      if (e.payload["id"] == id) ++events;
    return std::to_string(events);
  };
  // Reads the window from the shared state. The pointer is followed unchecked, so the session must
  // still be running.
  auto unacknowledged = [&](const std::string& id) { return state_->flows.find(id)->unacknowledged_bytes(); };
  // Without output waiting in each window, the zero checks further down would pass even if the
  // call did nothing.
  for (const char* id : {"a", "b", "c"}) ASSERT_GT(unacknowledged(id), 0u) << id;

  // Two entries fail on purpose, the unknown `gone` and the `b` whose count is a string. The good
  // entry for `b` comes after both, so it only takes effect if processing goes on past failures.
  const std::string acks = R"j({"acks":[{"id":"a","events":)j" + seen("a") +
                           R"j(},{"id":"gone","events":1},{"id":"b","events":"1"},{"id":"b","events":)j" + seen("b") +
                           "}]}";
  auto out = run_call_text(table, *app_, "pty_ack", acks);
  EXPECT_EQ(rejection(out), "session PTY inconnue : gone") << "the first entry that failed";
  EXPECT_EQ(unacknowledged("a"), 0u);
  EXPECT_EQ(unacknowledged("b"), 0u);
  EXPECT_GT(unacknowledged("c"), 0u) << "a session the call does not name keeps its output unacknowledged";

  // Acknowledging the remaining session alone shows that the same command answers null when no
  // entry fails.
  auto all = run_call_text(table, *app_, "pty_ack", R"j({"acks":[{"id":"c","events":)j" + seen("c") + "}]}");
  EXPECT_TRUE(all.reply.ok) << all.reply.json;
  EXPECT_EQ(all.reply.json, "null");
  EXPECT_EQ(unacknowledged("c"), 0u);
}

// Checks that each character up to U+00FF becomes a single byte. Sent as UTF-8, U+00E0 would
// arrive as the two bytes C3 A0 and spoil the sequence.
TEST_F(TerminalCommands, BytesReachTheProgramOneACharacter) {
  auto table = build_command_table(app_->store);
  auto start =
      run_call_text(table, *app_, "shell_start", R"j({"id":"sh","cwd":"/","target":null,"cols":80,"rows":24})j");
  ASSERT_TRUE(start.reply.ok) << start.reply.json;
  started_.push_back("sh");
  ready("sh");
  const auto file = fakes_.dir() / "mouse.bytes";
  // Asks the program to store six raw bytes in the file, the exact length of the press sent below.
  // This part is an ordinary literal, so the backslash is doubled to leave a JSON `\n`.
  auto raw = run_call_text(table, *app_, "pty_write", R"j({"id":"sh","data":"raw 6 )j" + file.string() + "\\n\"}");
  ASSERT_TRUE(raw.reply.ok) << raw.reply.json;
  // The press must wait for this output; sent earlier, it could reach the program while it still
  // reads lines.
  ASSERT_TRUE(wait_output("sh", "RAW"));
  // A press at column 192, row 1 in the X10 encoding: ESC [ M, then 32 plus button, column, row.
  auto press = run_call_text(table, *app_, "pty_write_bytes", R"j({"id":"sh","data":"\u001b[M \u00e0!"})j");
  ASSERT_TRUE(press.reply.ok) << press.reply.json;
  EXPECT_TRUE(eventually([&] { return std::filesystem::exists(file); }));
  EXPECT_EQ(read_text(file), "\x1B[M \xE0!");
}

}  // namespace
}  // namespace varnolt
