// An in-memory terminal session for the session table: what is written is kept for the test to
// read back at once, with no pipe and no writer thread. The table owns the session; the test keeps
// the shared record. Its program ends at once on the hang-up.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "terminal/pty_session.hpp"
#include "terminal/terminal_session.hpp"

namespace varnolt::testing {

struct FakeTerminalRecord {
  std::string typed;
};

class FakeTerminalSession : public TerminalSession {
 public:
  explicit FakeTerminalSession(std::shared_ptr<std::mutex> mutex, std::shared_ptr<FakeTerminalRecord> record)
      : mutex_(std::move(mutex)), record_(std::move(record)) {}

  Status write(std::string_view data) override {
    std::lock_guard lock(*mutex_);
    record_->typed.append(data);
    return {};
  }
  Status resize(PtySize) override { return {}; }
  void hang_up() override {}
  bool still_running(std::chrono::milliseconds) override { return false; }
  void kill_rest(std::chrono::milliseconds) override {}

 private:
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<FakeTerminalRecord> record_;
};

// The test's side of a fake session: puts it in the table under an id and reads what was typed.
class FakeTerminal {
 public:
  void attach(PtyTable& table, const std::string& id) {
    table[id] = std::make_unique<FakeTerminalSession>(mutex_, record_);
  }
  // What was written since the last call, in order.
  std::string take_typed() {
    std::lock_guard lock(*mutex_);
    return std::exchange(record_->typed, {});
  }

 private:
  std::shared_ptr<std::mutex> mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<FakeTerminalRecord> record_ = std::make_shared<FakeTerminalRecord>();
};

}  // namespace varnolt::testing
