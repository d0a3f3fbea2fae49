// Which processes a session's end reaches, over a table of processes of the test's own: by
// session id, by terminal, by mark (only ours, only the session's or run's own), and a scan that
// goes on past processes that end while it reads them.
#include "terminal/session_members.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <set>

namespace varnolt {
namespace {

// One process of the double, and where reading it fails (the process ended at that step).
struct FakeProcess {
  pid_t session = 100;
  char state = 'S';
  uid_t real = ::getuid();
  uid_t effective = ::geteuid();
  std::optional<std::string> mark;
  bool holds_tty = false;
  enum class EndsAt { never, open, stat, owner, environment, device, signal } ends_at = EndsAt::never;
};

class FakeTable final : public ProcessTable {
 public:
  explicit FakeTable(std::map<pid_t, FakeProcess> processes) : processes_(std::move(processes)) {}
  std::multiset<std::pair<pid_t, int>> signalled;

  Result<std::vector<pid_t>> pids() override {
    std::vector<pid_t> out;
    for (auto& [pid, p] : processes_) out.push_back(pid);
    return out;
  }
  Result<std::unique_ptr<ProcessView>> open(pid_t pid) override {
    const FakeProcess& p = processes_.at(pid);
    if (p.ends_at == FakeProcess::EndsAt::open) return fail("No such file or directory");
    return std::unique_ptr<ProcessView>(std::make_unique<View>(*this, pid, p));
  }

 private:
  using EndsAt = FakeProcess::EndsAt;
  class View final : public ProcessView {
   public:
    View(FakeTable& table, pid_t pid, const FakeProcess& p) : table_(table), pid_(pid), p_(p) {}
    pid_t pid() const override { return pid_; }
    Result<ProcStat> stat() override {
      if (p_.ends_at == EndsAt::stat) return fail("No such process");
      return ProcStat{p_.state, p_.session};
    }
    Result<ProcOwner> owner() override {
      if (p_.ends_at == EndsAt::owner) return fail("No such process");
      return ProcOwner{p_.real, p_.effective};
    }
    Result<std::optional<std::string>> start_environment(std::string_view name) override {
      if (p_.ends_at == EndsAt::environment) return fail("No such process");
      EXPECT_EQ(name, kSessionMarkVariable);
      return p_.mark;
    }
    Result<bool> holds_device(dev_t device) override {
      if (p_.ends_at == EndsAt::device) return fail("No such process");
      EXPECT_EQ(device, 77u);
      return p_.holds_tty;
    }
    Status signal(int sig) override {
      if (p_.ends_at == EndsAt::signal) return fail("No such process");
      table_.signalled.insert({pid_, sig});
      return {};
    }

   private:
    FakeTable& table_;
    pid_t pid_;
    const FakeProcess& p_;
  };
  std::map<pid_t, FakeProcess> processes_;
};

using EndsAt = FakeProcess::EndsAt;

FakeProcess marked(std::string mark) {
  FakeProcess p;
  p.mark = std::move(mark);
  return p;
}

template <class Change>
FakeProcess with(FakeProcess p, Change change) {
  change(p);
  return p;
}

struct MembersCase {
  const char* name;
  FakeProcess process;
  bool taken;
};

// The session under test: leader 10 (its id still names the session), terminal 77, mark "run-1".
const SessionMembers kSession{.leader = 10, .by_session_id = true, .tty_device = 77, .mark = "run-1"};

TEST(SessionMembers, EachProcessIsTakenOnlyForWhatTiesItToTheSession) {
  const std::vector<MembersCase> cases = {
      {"unrelated", FakeProcess{}, false},
      {"in the session", with(FakeProcess{}, [](auto& p) { p.session = 10; }), true},
      {"holding the terminal", with(FakeProcess{}, [](auto& p) { p.holds_tty = true; }), true},
      {"our job with the mark", marked("run-1"), true},
      {"another session's mark", marked("run-2"), false},
      {"a mark the session's is a prefix of", marked("run-10"), false},
      {"an empty mark", marked(""), false},
      {"the mark, another real user", with(marked("run-1"), [](auto& p) { p.real += 1; }), false},
      {"the mark, another effective user", with(marked("run-1"), [](auto& p) { p.effective += 1; }), false},
      {"in the session but ended",
       with(FakeProcess{},
            [](auto& p) {
              p.session = 10;
              p.state = 'Z';
            }),
       false},
      {"ended before it was opened", with(marked("run-1"), [](auto& p) { p.ends_at = EndsAt::open; }), false},
      {"ended before its stat was read", with(marked("run-1"), [](auto& p) { p.ends_at = EndsAt::stat; }), false},
      {"ended before its owner was read", with(marked("run-1"), [](auto& p) { p.ends_at = EndsAt::owner; }), false},
      {"ended before its environment was read", with(marked("run-1"), [](auto& p) { p.ends_at = EndsAt::environment; }),
       false},
      {"ended while its descriptors were read, then found by its mark",
       with(marked("run-1"), [](auto& p) { p.ends_at = EndsAt::device; }), true},
  };
  for (const auto& c : cases) {
    // The case between two processes that are taken: one that fails never stops the scan.
    FakeTable table({{5, marked("run-1")}, {6, c.process}, {7, marked("run-1")}});
    EXPECT_EQ(signal_members(table, kSession, SIGHUP), c.taken ? 3u : 2u) << c.name;
    std::multiset<std::pair<pid_t, int>> expected{{5, SIGHUP}, {7, SIGHUP}};
    if (c.taken) expected.insert({6, SIGHUP});
    EXPECT_EQ(table.signalled, expected) << c.name;
  }
}

TEST(SessionMembers, ACountSendsNothingTheSkippedPidAndAFailedSignalAreLeftAndARunTakesAllItsSessions) {
  FakeTable table({{10, marked("run-1")},
                   {11, marked("run-1")},
                   {12, marked("run-2")},
                   {13, marked("other-1")},
                   {14, with(marked("run-3"), [](auto& p) { p.ends_at = EndsAt::signal; })}});
  EXPECT_EQ(signal_members(table, kSession, std::nullopt, 10), 1u);
  EXPECT_TRUE(table.signalled.empty());

  const SessionMembers run{.mark = run_mark_prefix("run"), .mark_is_prefix = true};
  EXPECT_EQ(signal_members(table, run, SIGKILL), 4u);
  EXPECT_EQ(table.signalled, (std::multiset<std::pair<pid_t, int>>{{10, SIGKILL}, {11, SIGKILL}, {12, SIGKILL}}));
}

TEST(SessionMembers, MarksAreFreshPerSessionAndNameTheirRun) {
  const std::string a = new_session_mark();
  const std::string b = new_session_mark();
  EXPECT_NE(a, b);
  for (const auto& mark : {a, b}) EXPECT_TRUE(mark.starts_with(run_mark_prefix(run_token()))) << mark;
  EXPECT_EQ(run_token().size(), 32u);
  EXPECT_EQ(run_token().find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace varnolt
