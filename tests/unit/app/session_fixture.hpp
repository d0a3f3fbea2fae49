// A fixture for the terminal commands against real programs: an application state registered in
// a recording host, the fake agents on PATH, and the events of each session.
#pragma once

#include <sstream>

#include "app/state.hpp"
#include "ipc/call.hpp"
#include "mission/queue.hpp"
#include "mission/registry.hpp"
#include "support/recording_app_handle.hpp"
#include "terminal/pty_commands.hpp"
#include "terminal/screen_registry.hpp"
#include "unit/terminal/pty_fixture.hpp"

namespace varnolt::testing {

// Runs terminal sessions against fake agents and reads the results back from the events that the
// recording host keeps. SetUp builds a fresh host and state; a successful start_agent or
// start_shell adds its id to started_, and the query helpers rebuild output and exits from pty
// events. Output arrives while the test runs, so tests wait with wait_output or ready before
// relying on it. TearDown kills what is left, then waits for the exit event of each id in
// started_.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Never freed: a reader thread may still be returning from its last emit when a test ends.
    app_ = make_app();
    state_ = std::make_shared<AppState>();
    app_->store.manage(state_);
    ::setenv("SHELL", (terminal_fakes_dir() / "fake_agent").c_str(), 1);
  }
  // The kill comes before the waits, because a fake that is still running has no pty:exit to wait
  // for. The last check waits until no child process remains, so that none is carried into the
  // next test.
  void TearDown() override {
    set_pty_start_fault_for_tests(nullptr);
    std::ostringstream ignored;
    pty_kill_all(*state_, ignored);
    for (const auto& id : started_) EXPECT_TRUE(eventually([&] { return exited(id); })) << id;
    EXPECT_TRUE(eventually([] { return our_children().empty(); }));
  }
  virtual RecordingAppHandle* make_app() { return new RecordingAppHandle; }

  Status start_agent(const std::string& id, const std::string& provider = "claude",
                     std::optional<std::string> uuid = std::nullopt, bool resume = false,
                     const Target& target = Target::local(), std::uint16_t cols = 80, std::uint16_t rows = 24,
                     std::string cwd = "") {
    // An empty cwd stands for the fakes' own directory, a member's value that can't be written as
    // a default argument.
    if (cwd.empty()) cwd = fakes_.dir().string();
    auto status = pty_start(*app_, *state_, id, cwd, provider, uuid, resume, target, cols, rows);
    // A refused start has no exit to wait for, so recording its id would make TearDown fail.
    if (status) started_.push_back(id);
    return status;
  }
  Status start_shell(const std::string& id, const Target& target = Target::local(), std::string cwd = "") {
    if (cwd.empty()) cwd = fakes_.dir().string();
    auto status = shell_start(*app_, *state_, id, cwd, target, 80, 24);
    if (status) started_.push_back(id);
    return status;
  }

  // A pty:data payload is an object with an id field, while other events match only if their whole
  // payload is the id.
  std::vector<RecordedEvent> events_of(const std::string& id) const {
    std::vector<RecordedEvent> out;
    for (auto& e : app_->events())
      if ((e.name == "pty:data" && e.payload["id"] == id) || (e.name != "pty:data" && e.payload == id))
        out.push_back(e);
    return out;
  }
  // Joins the chunks in recorded order, so text split between two events, such as "REA" then "DY
  // ", is still found by wait_output.
  std::string output(const std::string& id) const {
    std::string text;
    for (auto& e : app_->events_named("pty:data"))
      if (e.payload["id"] == id) text += e.payload["data"].get<std::string>();
    return text;
  }
  bool wait_output(const std::string& id, const std::string& needle) const {
    return eventually([&] { return output(id).find(needle) != std::string::npos; });
  }
  bool exited(const std::string& id) const {
    for (auto& e : app_->events_named("pty:exit"))
      if (e.payload == id) return true;
    return false;
  }
  // The pid the fake printed in its READY line.
  long ready(const std::string& id) const {
    // Waits for the newline as well: with only "READY claude 47" received, the parse below would
    // return 47 for a pid that is really 4711.
    EXPECT_TRUE(eventually([&] {
      auto text = output(id);
      auto at = text.find("READY ");
      return at != std::string::npos && text.find('\n', at) != std::string::npos;
    })) << output(id);
    std::istringstream line(output(id).substr(output(id).find("READY ") + 6));
    std::string name;
    long pid = 0;
    line >> name >> pid;
    return pid;
  }
  void type(const std::string& id, const std::string& line) {
    auto status = pty_write(*state_, id, line + "\n");
    ASSERT_TRUE(status) << status.error();
  }
  // What mission control holds of a session: a published record and one queued menu.
  void supervise(const std::string& id) {
    DetectedPrompt prompt;
    prompt.prompt_excerpt = "Do you want to proceed?";
    prompt.action_summary = "Bash(ls)";
    state_->agents->update_state(id, "/w", "claude", AgentState::error, std::nullopt, {});
    state_->queue->push_unique(new_queue_item(id, "/w", "claude", prompt, false, prompt_key(prompt)));
  }
  // True while either the record or a queued item remains, so false means that both are gone.
  bool supervised(const std::string& id) const {
    for (auto& r : state_->agents->list())
      if (r.id == id) return true;
    for (auto& item : state_->queue->list_sorted())
      if (item.agent_id == id) return true;
    return false;
  }
  std::size_t table_size() {
    return state_->ptys.with([](auto& t) { return t.size(); });
  }

  FakeAgents fakes_;
  RecordingAppHandle* app_ = nullptr;
  std::shared_ptr<AppState> state_;
  std::vector<std::string> started_;
};

}  // namespace varnolt::testing
