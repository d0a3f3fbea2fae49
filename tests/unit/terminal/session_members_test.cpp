// Which processes a session's end reaches, over a table of processes of the test's own: by
// session id, by terminal, by mark (only ours, only the session's or run's own), a scan that
// goes on past processes that end while it reads them, and many sessions told apart in one scan.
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
  // The defaults tie a process to nothing: a session and a terminal no tested session has, no
  // mark, and the test's own user. A case changes only the fields it is about.
  pid_t session = 100;
  char state = 'S';
  uid_t real = ::getuid();
  uid_t effective = ::geteuid();
  std::optional<std::string> mark;
  bool holds_tty = false;
  dev_t tty = 77;  // the terminal it holds, when it holds one
  // Only the named step fails. The other calls still answer, so a case shows what the scan makes
  // of one missing answer.
  enum class EndsAt { never, open, stat, owner, environment, device, signal } ends_at = EndsAt::never;
};

// Serves the scan from a map in memory and records what was done to each process. Its views refer
// back to the table and to the map's entries, so the table must outlive each view and the map must
// not change after construction.
class FakeTable final : public ProcessTable {
 public:
  explicit FakeTable(std::map<pid_t, FakeProcess> processes) : processes_(std::move(processes)) {}
  std::multiset<std::pair<pid_t, int>> signalled;
  // How often each process was opened, and each of its reads made ("stat", "owner", ...).
  std::map<pid_t, int> opened;
  // A read that fails is counted too, because the views count before they check where the process
  // ends. A read that was not made has no entry here, not a zero.
  std::map<std::pair<pid_t, std::string>, int> reads;

  // Lists even the processes that fail to open, as a real listing can name a process that ends a
  // moment later. The map gives them in ascending pid order.
  Result<std::vector<pid_t>> pids() override {
    std::vector<pid_t> out;
    out.reserve(processes_.size());
    for (auto& [pid, p] : processes_) out.push_back(pid);
    return out;
  }
  // The pid must be one of the table's: at() throws for any other. The open is counted before it
  // can fail.
  Result<std::unique_ptr<ProcessView>> open(pid_t pid) override {
    const FakeProcess& p = processes_.at(pid);
    ++opened[pid];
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
      read("stat");
      if (p_.ends_at == EndsAt::stat) return fail("No such process");
      return ProcStat{p_.state, p_.session};
    }
    Result<ProcOwner> owner() override {
      read("owner");
      if (p_.ends_at == EndsAt::owner) return fail("No such process");
      return ProcOwner{p_.real, p_.effective};
    }
    // Besides answering, this checks that the scan asks for no variable but the mark's.
    Result<std::optional<std::string>> start_environment(std::string_view name) override {
      read("environment");
      if (p_.ends_at == EndsAt::environment) return fail("No such process");
      EXPECT_EQ(name, kSessionMarkVariable);
      return p_.mark;
    }
    Result<std::vector<dev_t>> devices_held() override {
      read("devices");
      if (p_.ends_at == EndsAt::device) return fail("No such process");
      // Beside its terminal, a device no session has (as /dev/null).
      std::vector<dev_t> held{3};
      if (p_.holds_tty) held.push_back(p_.tty);
      return held;
    }
    // A failed signal leaves no record, so signalled holds only those that were delivered. As a
    // multiset it would also show a process signalled twice.
    Status signal(int sig) override {
      if (p_.ends_at == EndsAt::signal) return fail("No such process");
      table_.signalled.insert({pid_, sig});
      return {};
    }

   private:
    void read(const char* what) { ++table_.reads[{pid_, what}]; }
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

// Takes the process by value and returns the changed copy, so a case fits in one expression and
// calls can be nested.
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
  // A session id or a held terminal is enough by itself. The mark must match whole (run-10 is not
  // run-1) and needs both the real and the effective user to be ours. A zombie is left even inside
  // the session. Failed stat, owner or environment reads leave out a process known only by its
  // mark, but a failed descriptor read does not, since the mark still ties it.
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
    // Processes 5 and 7 carry the session's mark and are taken each time, which gives 2; the
    // case's own process, 6, makes it 3.
    EXPECT_EQ(signal_members(table, kSession, SIGHUP), c.taken ? 3u : 2u) << c.name;
    std::multiset<std::pair<pid_t, int>> expected{{5, SIGHUP}, {7, SIGHUP}};
    if (c.taken) expected.insert({6, SIGHUP});
    EXPECT_EQ(table.signalled, expected) << c.name;
  }
}

TEST(SessionMembers, ACountSendsNothingTheSkippedPidAndAFailedSignalAreLeftAndARunTakesAllItsSessions) {
  // Process 14 can be found but not signalled, which tells the count of members from the count of
  // signals sent.
  FakeTable table({{10, marked("run-1")},
                   {11, marked("run-1")},
                   {12, marked("run-2")},
                   {13, marked("other-1")},
                   {14, with(marked("run-3"), [](auto& p) { p.ends_at = EndsAt::signal; })}});
  // Only 11 is counted: 10 has the same mark but is skipped, and the others have other marks. With
  // no signal given, members are counted and nothing is sent.
  EXPECT_EQ(signal_members(table, {.leader = 10, .by_session_id = true, .tty_device = 77, .mark = "run-1", .skip = 10},
                           std::nullopt),
            1u);
  EXPECT_TRUE(table.signalled.empty());

  // With no leader and no terminal set, only the start of the mark decides: run-1, run-2 and run-3
  // match and other-1 does not.
  const SessionMembers run{.mark = run_mark_prefix("run"), .mark_is_prefix = true};
  // The result is 4 (10, 11, 12 and 14) though only three signals arrive: a member whose signal
  // fails still counts.
  EXPECT_EQ(signal_members(table, run, SIGKILL), 4u);
  EXPECT_EQ(table.signalled, (std::multiset<std::pair<pid_t, int>>{{10, SIGKILL}, {11, SIGKILL}, {12, SIGKILL}}));
}

struct ManyCase {
  const char* name;
  pid_t pid;
  FakeProcess process;
  std::optional<std::size_t> taken_for;  // index in the sessions of the scan; none: left alone
};

// Three sessions ended together: 10 and 20 still own their session ids; 30's program was reaped
// and its pid may name another process since. Each passes over its own leader.
const std::vector<SessionMembers> kEnded = {
    {.leader = 10, .by_session_id = true, .tty_device = 77, .mark = "run-1", .skip = 10},
    {.leader = 20, .by_session_id = true, .tty_device = 78, .mark = "run-2", .skip = 20},
    {.leader = 30, .by_session_id = false, .tty_device = 79, .mark = "run-3", .skip = 30},
};

// Checks the same table twice: first through the callback, which tells which session took each
// process, then through the signals and the counts per session.
TEST(SessionMembers, ManySessionsAreMatchedInOneScanThatReadsEachProcessOnce) {
  auto in_session = [](pid_t session) { return with(FakeProcess{}, [=](auto& p) { p.session = session; }); };
  auto holding = [](dev_t tty) {
    return with(FakeProcess{}, [=](auto& p) {
      p.holds_tty = true;
      p.tty = tty;
    });
  };
  // Pid 103 sits in session 30, but the third entry does not match by session id, so it is left.
  // Pids 10 and 20 have ties to their sessions and are still passed over. Pid 30 is skipped only
  // on behalf of the third session, so the second one takes it.
  const std::vector<ManyCase> cases = {
      {"in the first session", 101, in_session(10), 0},
      {"in the second session", 102, in_session(20), 1},
      {"in the id of a session whose id is no longer its own", 103, in_session(30), std::nullopt},
      {"holding the third terminal", 104, holding(79), 2},
      {"holding the second terminal", 105, holding(78), 1},
      {"holding a terminal of no session", 106, holding(80), std::nullopt},
      {"with the third mark", 107, marked("run-3"), 2},
      {"with the second mark", 108, marked("run-2"), 1},
      {"with the first mark, another user", 109, with(marked("run-1"), [](auto& p) { p.real += 1; }), std::nullopt},
      {"with a mark the first is a prefix of", 110, marked("run-10"), std::nullopt},
      {"in the first session but ended", 111, with(in_session(10), [](auto& p) { p.state = 'Z'; }), std::nullopt},
      {"the first leader", 10, with(marked("run-1"), [](auto& p) { p.session = 10; }), std::nullopt},
      {"the second leader", 20, with(holding(78), [](auto& p) { p.session = 20; }), std::nullopt},
      {"the third's old pid, now in the second session", 30, in_session(20), 1},
      {"unrelated", 112, FakeProcess{}, std::nullopt},
  };
  // Keyed by pid, so each case needs a pid of its own: emplace would silently drop a second
  // process with the same one.
  std::map<pid_t, FakeProcess> processes;
  for (const auto& c : cases) processes.emplace(c.pid, c.process);
  FakeTable table(processes);

  std::map<pid_t, std::size_t> taken;
  // A process may be tied to sessions in several ways but must be reported once; emplace returns
  // false on a second report.
  scan_members(table, kEnded, [&](ProcessView& process, std::size_t group) {
    EXPECT_TRUE(taken.emplace(process.pid(), group).second) << process.pid() << " taken twice";
  });
  // The cases add up to 1, 4 and 2: pid 101 for the first session, 102, 105, 108 and 30 for the
  // second, 104 and 107 for the third.
  std::vector<std::size_t> expected_counts(kEnded.size(), 0);
  for (const auto& c : cases) {
    auto it = taken.find(c.pid);
    // A process the callback never saw becomes an empty optional, so being left alone and being
    // taken for the wrong session are checked by one comparison.
    EXPECT_EQ(it == taken.end() ? std::nullopt : std::optional(it->second), c.taken_for) << c.name;
    if (c.taken_for) ++expected_counts[*c.taken_for];
  }
  // One scan for all: each process opened once and each of its reads made at most once.
  for (const auto& c : cases) EXPECT_EQ(table.opened[c.pid], 1) << c.name;
  for (const auto& [read, count] : table.reads) EXPECT_EQ(count, 1) << read.first << " " << read.second;

  // A new table starts with its counts at zero, so the opens checked at the end come from the
  // signalling calls alone.
  FakeTable signalled(processes);
  EXPECT_EQ(signal_members(signalled, kEnded, SIGHUP), expected_counts);
  std::multiset<std::pair<pid_t, int>> expected;
  for (const auto& c : cases)
    if (c.taken_for) expected.insert({c.pid, SIGHUP});
  EXPECT_EQ(signalled.signalled, expected);
  // With no sessions the result is an empty list and no process is opened: the counts below stay
  // at the 1 left by the call before.
  EXPECT_EQ(signal_members(signalled, std::vector<SessionMembers>{}, SIGHUP), std::vector<std::size_t>{});
  for (const auto& c : cases) EXPECT_EQ(signalled.opened[c.pid], 1) << c.name << ": no session, nothing is read";
}

TEST(SessionMembers, MarksAreFreshPerSessionAndNameTheirRun) {
  const std::string a = new_session_mark();
  const std::string b = new_session_mark();
  EXPECT_NE(a, b);
  // The token is asked for again after both marks were made, so this holds only if it stays the
  // same between calls.
  for (const auto& mark : {a, b}) EXPECT_TRUE(mark.starts_with(run_mark_prefix(run_token()))) << mark;
  // A token is 32 lowercase hexadecimal digits, so it cannot contain a character such as a dash.
  EXPECT_EQ(run_token().size(), 32u);
  EXPECT_EQ(run_token().find_first_not_of("0123456789abcdef"), std::string::npos);
}

}  // namespace
}  // namespace varnolt
