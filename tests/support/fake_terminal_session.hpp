// An in-memory terminal session for the session table: what is written is kept for the test to
// read back at once, with no pipe and no writer thread, and the test plays its program's output
// and end, told to the session's callbacks on the test's thread. The table owns the session; the
// test keeps the shared record. Its program ends at once on the hang-up.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "terminal/pty_session.hpp"
#include "terminal/terminal_session.hpp"

namespace varnolt::testing {

struct FakeTerminalRecord {
  std::string typed;
  SessionOutput callbacks;
};

class FakeTerminalSession : public TerminalSession {
 public:
  explicit FakeTerminalSession(std::shared_ptr<std::mutex> mutex, std::shared_ptr<FakeTerminalRecord> record)
      : mutex_(std::move(mutex)), record_(std::move(record)) {}

  Status start_output(SessionOutput callbacks) override {
    std::lock_guard lock(*mutex_);
    record_->callbacks = std::move(callbacks);
    return {};
  }
  Status write(std::string_view data) override {
    std::lock_guard lock(*mutex_);
    record_->typed.append(data);
    return {};
  }
  Status resize(PtySize) override { return {}; }
  bool output_shown() const override { return true; }  // its output is played straight to the screen
  void hang_up() override {}
  bool still_running(std::chrono::milliseconds) override { return false; }
  void kill_rest(std::chrono::milliseconds) override {}

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<FakeTerminalRecord> record_;
};

// The test's side of a fake session: puts it in the table under an id, reads what was typed, and
// plays the program's output and end.
class FakeTerminal {
 public:
  void attach(PtyTable& table, const std::string& id) {
    table[id] = std::make_unique<FakeTerminalSession>(mutex_, record_);
  }
  // The same with its output started into callbacks, as where sessions are made.
  void attach(PtyTable& table, const std::string& id, SessionOutput callbacks) {
    auto session = std::make_unique<FakeTerminalSession>(mutex_, record_);
    (void)session->start_output(std::move(callbacks));
    table[id] = std::move(session);
  }
  // The program writes bytes, or ends its output: told at once, when the output was started.
  void output(std::string_view bytes) {
    if (auto callbacks = started()) callbacks->output(bytes);
  }
  // The program writes bytes that more follows soon, as a reader tells a flood.
  void take(std::string_view bytes) {
    if (auto callbacks = started()) callbacks->take(bytes);
  }
  void exit() {
    if (auto callbacks = started()) callbacks->exit();
  }
  // What was written since the last call, in order.
  std::string take_typed() {
    std::lock_guard lock(*mutex_);
    return std::exchange(record_->typed, {});
  }

 private:
  // The callbacks, called outside the lock: they may write to the session.
  std::optional<SessionOutput> started() {
    std::lock_guard lock(*mutex_);
    if (!record_->callbacks.output) return std::nullopt;
    return record_->callbacks;
  }
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<FakeTerminalRecord> record_ = std::make_shared<FakeTerminalRecord>();
};

}  // namespace varnolt::testing
