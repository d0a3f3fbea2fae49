// A session's output and end as the page and mission control hear of them, played through the
// in-memory session: chunks become "pty:data" in order (a character split between two chunks
// arrives whole), taken chunks wait for the next output, an agent's screen sees every chunk at
// once, and the end sends what is left, forgets the agent and tells "agent:gone" before
// "pty:exit"; a session that ends after its id went to a newer one leaves that one alone.
#include "terminal/session_events.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/fake_terminal_session.hpp"
#include "support/recording_host.hpp"
#include "terminal/screen_registry.hpp"
#include "terminal/terminal_state.hpp"

namespace varnolt {
namespace {

std::vector<std::string> told(const testing::RecordingHost& app) {
  std::vector<std::string> out;
  for (const auto& e : app.events()) {
    out.push_back(e.name + " " + (e.name == "pty:data" ? e.payload["data"].get<std::string>() : e.payload.dump()));
    if (e.name == "pty:data") {
      EXPECT_EQ(e.payload["id"], "s1");
    }
  }
  return out;
}

class SessionEvents : public ::testing::Test {
 protected:
  testing::FakeTerminal& attach(std::optional<SessionStateHandles> agent) {
    state.ptys.with(
        [&](PtyTable& table) { terminal.attach(table, "s1", session_events(app, "s1", std::move(agent))); });
    return terminal;
  }

  TerminalState state;
  testing::RecordingHost app;
  testing::FakeTerminal terminal;
};

TEST_F(SessionEvents, AnAgentsOutputReachesItsScreenAndThePageInOrderThenItIsForgotten) {
  auto handles = SessionStateHandles::claim(state, "s1");
  state.screens->register_screen("s1", "claude", "/work", 5, 40, handles.generation);
  std::vector<std::string> ended;
  state.on_session_end->ended = [&](const std::string& id) { ended.push_back(id); };
  auto& program = attach(handles);

  program.output("hello \xE2\x9C");
  program.output("\x93 \"done\"\r\n");
  program.output("\x1b[1mnext\x1b[0m");
  EXPECT_EQ(state.screens->lines("s1"), (std::vector<std::string>{"hello ✓ \"done\"", "next"}));
  program.exit();

  EXPECT_EQ(told(app),
            (std::vector<std::string>{"pty:data hello ", "pty:data ✓ \"done\"\r\n", "pty:data \x1b[1mnext\x1b[0m",
                                      "agent:gone \"s1\"", "pty:exit \"s1\""}));
  EXPECT_FALSE(state.screens->meta("s1")) << "the screen is forgotten";
  EXPECT_EQ(ended, std::vector<std::string>{"s1"});
}

// A program slow to end after its kill: the page meanwhile started a new session under the same
// id. The old session's end must neither forget the new session's screen, record, queue items
// and prompt nor tell the page the id ended; killed without a successor, its end is told as ever.
TEST_F(SessionEvents, ASessionEndingAfterItsIdWasTakenForgetsAndTellsNothingOfTheNewOne) {
  struct Case {
    const char* name;
    bool restarted;  // a new session holds the id when the old one ends
    std::vector<std::string> told;
  };
  const std::vector<Case> cases{
      {"restarted", true, {"pty:data old"}},
      {"killed_only", false, {"pty:data old", "agent:gone \"s1\"", "pty:exit \"s1\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalState fresh;
    testing::RecordingHost heard;
    std::vector<std::string> ended;
    fresh.on_session_end->ended = [&](const std::string& id) { ended.push_back(id); };
    testing::FakeTerminal old_program;
    auto handles = SessionStateHandles::claim(fresh, "s1");
    fresh.screens->register_screen("s1", "claude", "/work", 5, 40, handles.generation);
    fresh.ptys.with([&](PtyTable& table) { old_program.attach(table, "s1", session_events(heard, "s1", handles)); });
    old_program.output("old");
    SessionStateHandles::of(fresh).forget("s1");  // the kill
    fresh.ptys.with([](PtyTable& table) { table.erase("s1"); });
    ended.clear();
    if (c.restarted) {
      fresh.screens->register_screen("s1", "codex", "/new", 5, 40, SessionStateHandles::claim(fresh, "s1").generation);
    }
    old_program.exit();
    std::vector<std::string> got;
    for (const auto& e : heard.events())
      got.push_back(e.name + " " + (e.name == "pty:data" ? e.payload["data"].get<std::string>() : e.payload.dump()));
    EXPECT_EQ(got, c.told);
    EXPECT_TRUE(ended.empty()) << "the kill forgot the old session; the new one's state stays";
    EXPECT_EQ(fresh.screens->meta("s1").has_value(), c.restarted);
  }
}

TEST_F(SessionEvents, AShellsEndSendsACharacterLeftIncompleteAndNoAgentEvent) {
  auto& program = attach(std::nullopt);
  program.output("ok\xE2\x82");
  program.exit();
  EXPECT_EQ(told(app), (std::vector<std::string>{"pty:data ok", "pty:data \xEF\xBF\xBD", "pty:exit \"s1\""}));
}

TEST_F(SessionEvents, ALargeChunkBecomesEventsOfAtMostTheEventSizeInOrder) {
  auto& program = attach(std::nullopt);
  std::string bytes;
  for (int i = 0; bytes.size() < 3 * kEventChunk; ++i) bytes += "ligne " + std::to_string(i) + " é\r\n";
  program.output(bytes);
  std::string joined;
  const auto events = app.events_named("pty:data");
  EXPECT_EQ(events.size(), 4u);
  for (const auto& e : events) {
    std::string data = e.payload["data"].get<std::string>();
    EXPECT_LE(data.size(), kEventChunk);
    joined += data;
  }
  EXPECT_EQ(joined, bytes);
}

TEST_F(SessionEvents, TakenOutputReachesTheScreenAtOnceAndThePageWithTheNextOutputInOrder) {
  auto handles = SessionStateHandles::claim(state, "s1");
  state.screens->register_screen("s1", "claude", "/work", 5, 40, handles.generation);
  auto& program = attach(handles);
  std::string flood, last_line;
  for (int i = 0; flood.size() < kEventChunk + 100; ++i) {
    last_line = "ligne " + std::to_string(i) + " é";
    flood += last_line + "\r\n";
  }
  program.take("d\xC3");
  program.take(
      "\xA9"
      "but\r\n");
  program.take(flood);
  const auto lines = state.screens->lines("s1");
  EXPECT_NE(std::find(lines.begin(), lines.end(), last_line), lines.end()) << "the screen has seen the whole flood";
  EXPECT_TRUE(app.events_named("pty:data").empty()) << "taken output waits for the next output";

  program.output("fin");
  std::string joined;
  const auto events = app.events_named("pty:data");
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    std::string data = e.payload["data"].get<std::string>();
    EXPECT_LE(data.size(), kEventChunk);
    joined += data;
  }
  EXPECT_EQ(joined,
            "d\xC3\xA9"
            "but\r\n" +
                flood + "fin");
}

// A shown session's little output alone goes ahead of the bulk; a session that no page terminal
// shows (a window the page never told it shows, or told it hides) has all its output held.
TEST(SessionEventLanes, OnlyALittleOutputAloneOfAShownSessionGoesAheadAndAnUnshownOnesIsHeld) {
  using L = OutputLane;
  struct Case {
    const char* name;
    bool has_window;
    std::vector<bool> shown;  // what the page tells, in order, before the output
    std::vector<L> lanes;     // of "q", the screenful, "pris fin"
  };
  const std::vector<Case> cases{
      {"no_window", false, {}, {L::prompt, L::bulk, L::bulk}},
      {"never_told", true, {}, {L::held, L::held, L::held}},
      {"shown", true, {true}, {L::prompt, L::bulk, L::bulk}},
      {"hidden_again", true, {true, false}, {L::held, L::held, L::held}},
  };
  const std::string screenful(kFloodRead, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TerminalState state;
    testing::RecordingHost app;
    testing::FakeTerminal program;
    auto flow = c.has_window ? std::make_shared<FlowWindow>() : nullptr;
    for (bool shown : c.shown) flow->show(shown);
    state.ptys.with(
        [&](PtyTable& table) { program.attach(table, "s1", session_events(app, "s1", std::nullopt, flow)); });
    program.output("q");        // a key's echo
    program.output(screenful);  // a whole read of a flood
    program.take("pris ");      // a flood's pass ending in a little output
    program.output("fin");
    std::vector<std::pair<std::string, L>> seen;
    for (const auto& e : app.events_named("pty:data")) seen.emplace_back(e.payload["data"].get<std::string>(), e.lane);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, L>>{
                        {"q", c.lanes[0]}, {screenful, c.lanes[1]}, {"pris fin", c.lanes[2]}}));
  }
}

TEST_F(SessionEvents, TheEndSendsOutputStillTakenBeforePtyExit) {
  auto& program = attach(std::nullopt);
  program.take("dernier mot\xE2");
  program.exit();
  EXPECT_EQ(told(app), (std::vector<std::string>{"pty:data dernier mot", "pty:data \xEF\xBF\xBD", "pty:exit \"s1\""}));
}

}  // namespace
}  // namespace varnolt
