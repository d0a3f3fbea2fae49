// The pseudo-terminal layer against real programs: how a program is started in its terminal,
// how its output ends, and how its session is signalled.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pty_fixture.hpp"
#include "terminal/pty.hpp"
#include "terminal/pty_reader_loop.hpp"
#include "terminal/session_events.hpp"

namespace varnolt {
namespace {

using testing::eventually;
using testing::FakeAgents;
using testing::our_children;
using testing::process_state;
using testing::ProcState;
using testing::read_text;

// One started program and the test's three separate descriptors on its terminal: input for typing,
// reader for output, master for resizing. The output field keeps everything read so far.
struct Running {
  std::shared_ptr<PtyChild> child;
  PtyFd input;
  std::unique_ptr<PtyReader> reader;
  PtyFd master;
  std::string output;

  // Reads until needle shows (true) or the output ends (false).
  bool read_until(const std::string& needle) {
    char buf[4096];
    // The search covers all the output kept so far, so text read earlier satisfies it without
    // another read, and a needle split between two reads is still found.
    while (output.find(needle) == std::string::npos) {
      std::size_t n = reader->read(buf, sizeof buf);
      if (n == 0) return false;
      output.append(buf, n);
    }
    return true;
  }
  void type(const std::string& line) {
    std::string text = line + "\n";
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_EQ(::write(input.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Reads to the end of output.
  void drain() {
    char buf[4096];
    while (std::size_t n = reader->read(buf, sizeof buf)) output.append(buf, n);
  }
};

// Starts the command on a fresh terminal and passes on the error of a failed open or spawn. The
// two clones are made before take_master moves the original out of the pair.
Result<Running> run(const PtyCommand& command, PtySize size = {24, 80}) {
  auto pair = PtyPair::open(size);
  if (!pair) return fail(pair.error());
  auto child = pair->spawn(command);
  if (!child) return fail(child.error());
  Running r;
  r.child = *child;
  r.input = std::move(*pair->clone_master());
  r.reader = std::make_unique<PtyReader>(std::move(*pair->clone_master()), r.child);
  r.master = pair->take_master();
  return r;
}

class PtyLayer : public ::testing::Test {
 protected:
  // Kills what is left of each session, then reaps its program. The result of the wait is not
  // checked here, because a program left unreaped shows up as a child in the last expectation.
  void TearDown() override {
    for (auto& r : started_) {
      r->child->signal_session(SIGKILL);
      eventually([&] { return r->child->try_reap(); });
    }
    EXPECT_TRUE(our_children().empty());
  }
  Running& start(const PtyCommand& command, PtySize size = {24, 80}) {
    auto r = run(command, size);
    EXPECT_TRUE(r) << r.error();
    started_.push_back(std::make_unique<Running>(std::move(*r)));
    return *started_.back();
  }
  FakeAgents fakes_;
  // Held by pointer so that the references start() returns stay valid when the vector grows.
  std::vector<std::unique_ptr<Running>> started_;
};

// Waits for the line in which a fake says it is ready, and returns the pid it holds: "READY claude
// 1234" gives 1234. The second wait makes sure the pid was not cut off in the middle of its
// digits.
long ready_pid(Running& r) {
  EXPECT_TRUE(r.read_until("READY ")) << r.output;
  EXPECT_TRUE(r.read_until("\n")) << r.output;
  auto at = r.output.find("READY ");
  std::istringstream line(r.output.substr(at + 6));
  std::string name;
  long pid = 0;
  line >> name >> pid;
  return pid;
}

TEST_F(PtyLayer, ProgramLeadsItsOwnSessionOnTheTerminalWithACleanStart) {
  auto folder = fakes_.dir() / "work folder";
  std::filesystem::create_directories(folder);
  ::setenv("TERM", "dumb", 1);
  // A host that ignores SIGPIPE must not hand that on to its terminals.
  auto previous = ::signal(SIGPIPE, SIG_IGN);
  // The arguments include a space and an empty string to show that nothing splits or drops them. A
  // is given twice, and the later value must win. The size differs from the default of 24 by 80,
  // so the recorded one can only come from this request.
  auto& r = start({"claude", {"--x", "a b", ""}, folder.string(), {{"A", "1"}, {"B", "x"}, {"A", "2"}}}, {30, 100});
  ::signal(SIGPIPE, previous);
  long pid = ready_pid(r);
  // The program runs in the spawned process itself, with no shell in between, so the pid it
  // reports is the one the child object signals and reaps.
  ASSERT_EQ(pid, r.child->pid());

  EXPECT_EQ(fakes_.argv("claude", pid), (std::vector<std::string>{"--x", "a b", ""}));
  EXPECT_EQ(read_text(fakes_.record("claude", pid, "cwd")), folder.string() + "\n");
  EXPECT_EQ(read_text(fakes_.record("claude", pid, "size")), "30 100\n");
  std::istringstream ids(read_text(fakes_.record("claude", pid, "ids")));
  long self = 0, pgrp = 0, session = 0, tty = 0;
  ids >> self >> pgrp >> session >> tty;
  // Group and session ids equal to its own pid make the program the leader of both.
  EXPECT_EQ(pgrp, pid);
  EXPECT_EQ(session, pid);
  EXPECT_NE(tty, 0) << "the terminal is the controlling tty";
  std::set<std::string> fds;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    fds.insert(fd.path().filename());
  fds.erase("255");  // bash's own script
  // Only the three standard descriptors may be open: a master or other descriptor inherited from
  // the test process would appear here.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  std::string ignored = read_text(fakes_.record("claude", pid, "sigign"));
  // The record is a label, a colon and a hexadecimal mask in which signal n is bit n - 1. SIGPIPE
  // is 13 on Linux, so its bit is 0x1000.
  unsigned long mask = std::stoul(ignored.substr(ignored.find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ul << (SIGPIPE - 1)), 0ul) << ignored;

  auto env = fakes_.env("claude", pid);
  // Exactly one entry: the inherited TERM=dumb must be replaced, not joined by a second TERM.
  EXPECT_EQ(std::count(env.begin(), env.end(), "TERM=xterm-256color"), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "A=2"), 1);
  EXPECT_EQ(std::count_if(env.begin(), env.end(), [](auto& e) { return e.rfind("A=", 0) == 0; }), 1);
  EXPECT_EQ(std::count(env.begin(), env.end(), "B=x"), 1);
}

// Every terminal says it draws 24-bit colour, unless the user's own environment says otherwise;
// a pair of the command still has the last word.
TEST(ChildEnvironment, SaysTrueColourUnlessTheUserChoseACOLORTERM) {
  struct Case {
    const char* name;
    // No value means the variable is unset, which differs from an empty string.
    std::optional<std::string> inherited;
    EnvPairs pairs;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"none inherited", std::nullopt, {}, {"COLORTERM=truecolor"}},
      {"the user's own kept", "24bit", {}, {"COLORTERM=24bit"}},
      {"an empty one is still the user's", "", {}, {"COLORTERM="}},
      {"a pair of the command wins", std::nullopt, {{"COLORTERM", "no"}}, {"COLORTERM=no"}},
  };
  const char* saved = std::getenv("COLORTERM");
  // Copied before the loop, since setenv and unsetenv may invalidate the pointer getenv returned.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.inherited)
      ::setenv("COLORTERM", c.inherited->c_str(), 1);
    else
      ::unsetenv("COLORTERM");
    auto env = child_environment(c.pairs);
    std::vector<std::string> colorterm;
    // Collects all the matching entries, so a duplicate fails the comparison as well as a wrong
    // value.
    std::copy_if(env.begin(), env.end(), std::back_inserter(colorterm),
                 [](const std::string& e) { return e.rfind("COLORTERM=", 0) == 0; });
    EXPECT_EQ(colorterm, c.expected);
  }
  if (before)
    ::setenv("COLORTERM", before->c_str(), 1);
  else
    ::unsetenv("COLORTERM");
}

TEST_F(PtyLayer, ProgramIsLookedUpOnThePathOfItsOwnEnvironment) {
  auto other = fakes_.dir() / "other-bin";
  std::filesystem::create_directories(other);
  // The test process's own PATH also leads to a claude, the fake agent, so the printed marker
  // tells which of the two paths was searched.
  std::ofstream(other / "claude") << "#!/bin/sh\necho FROM-OTHER \"$@\"\n";
  std::filesystem::permissions(other / "claude", std::filesystem::perms::owner_all);
  auto& r = start({"claude", {"x"}, std::nullopt, {{"PATH", other.string() + ":/usr/bin:/bin"}}});
  r.drain();
  EXPECT_NE(r.output.find("FROM-OTHER x"), std::string::npos) << r.output;
}

// Calls run() directly because start() expects success. The strings with a NUL are built with an
// explicit length; from the literal alone they would end at the NUL and the case would test
// nothing.
TEST_F(PtyLayer, RefusedStartsLeaveNoProcess) {
  struct Case {
    PtyCommand command;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"no-such-agent-program", {}, std::nullopt, {}}, "No such file or directory (no-such-agent-program)"},
      {{"claude", {}, (fakes_.dir() / "missing").string(), {}},
       "No such file or directory (" + (fakes_.dir() / "missing").string() + ")"},
      {{"claude", {"ok", std::string("a\0b", 3)}, std::nullopt, {}}, "caractère NUL refusé dans un argument"},
      {{"claude", {}, std::nullopt, {{"NAME", std::string("v\0", 2)}}},
       "caractère NUL refusé dans la variable d'environnement NAME"},
      {{"claude", {}, std::string("/tmp\0x", 6), {}}, "caractère NUL refusé dans le dossier de travail"},
  };
  for (const auto& c : cases) {
    auto r = run(c.command);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // A refusal must come before the program runs: the fake claude is on PATH, yet it never recorded
  // a start.
  EXPECT_EQ(fakes_.starts("claude"), 0u);
  EXPECT_TRUE(our_children().empty());
}

TEST_F(PtyLayer, OutputEndsWhenTheProgramExitsThoughAJobStillHoldsTheTerminal) {
  auto& r = start({"claude", {}, std::nullopt, {}});
  long pid = ready_pid(r);
  r.type("bg");
  ASSERT_TRUE(r.read_until("BG "));
  ASSERT_TRUE(r.read_until("\n"));
  // The fake prints the pid of its background job after "BG ", and 3 is the length of that marker.
  // The typed "bg" is in lower case, so its echo cannot be taken for the answer.
  long job = std::stol(r.output.substr(r.output.find("BG ") + 3));
  r.type("print last words");
  r.type("exit 3");
  // A terminal's master normally reports the end only when the last holder of the other side has
  // closed it. The job still holds it, so this returns only if the reader ends on the program's
  // exit.
  r.drain();
  EXPECT_NE(r.output.find("last words"), std::string::npos) << "what was written before the exit is read";
  EXPECT_EQ(process_state(static_cast<pid_t>(job)), ProcState::alive);
  ASSERT_TRUE(eventually([&] { return r.child->try_reap(); }));
  EXPECT_EQ(r.child->exit_status(), 3);
  // Gone rather than our_zombie shows that try_reap really collected the process.
  EXPECT_EQ(process_state(static_cast<pid_t>(pid)), ProcState::gone);

  // The job ignores SIGHUP and holds the terminal: it is found through the terminal's device.
  EXPECT_TRUE(r.child->session_alive());
  // The program that led the session is already reaped, so the signal has to reach the job without
  // it.
  r.child->signal_session(SIGKILL);
  EXPECT_TRUE(eventually([&] { return process_state(static_cast<pid_t>(job)) != ProcState::alive; }));
  EXPECT_TRUE(eventually([&] { return !r.child->session_alive(); }));
}

TEST_F(PtyLayer, ResizeReachesTheProgram) {
  auto& r = start({"claude", {}, std::nullopt, {}});
  ready_pid(r);
  // Rows come first, then columns. The size is asked for only after the resize, so the answer
  // cannot be the starting one.
  ASSERT_TRUE(resize_pty(r.master.get(), {50, 132}));
  r.type("size");
  EXPECT_TRUE(r.read_until("SIZE 50 132")) << r.output;
}

// What a reader loop tells its callbacks: all the output in order, and how much of it was handed
// on (taken output counts once an output follows it). The page counts as busy or not throughout.
class RecordedOutput {
 public:
  // The first callback hands output on, the second only takes it. They capture this object, so it
  // must outlive the reader loop that uses them.
  SessionOutput callbacks(bool page_busy = false) {
    return {[this](std::string_view bytes) { add(bytes, true); }, [this](std::string_view bytes) { add(bytes, false); },
            [] {}, [page_busy] { return page_busy; }};
  }
  std::string handed_on() const {
    // The reader loop appends from its own thread while the test polls, hence the lock and the
    // returned copy.
    std::lock_guard lock(mutex_);
    return all_.substr(0, handed_on_);
  }
  std::size_t takes() const {
    std::lock_guard lock(mutex_);
    return takes_;
  }

 private:
  void add(std::string_view bytes, bool hand_on) {
    std::lock_guard lock(mutex_);
    all_.append(bytes);
    if (hand_on) {
      // Handing on covers all that was taken before: 100 bytes taken and then 20 handed on make
      // 120.
      handed_on_ = all_.size();
    } else {
      ++takes_;
    }
  }
  mutable std::mutex mutex_;
  std::string all_;
  std::size_t handed_on_ = 0;
  std::size_t takes_ = 0;
};

TEST_F(PtyLayer, AFloodIsHandedOnOnceTheProgramPausesAndALoneWriteAfterItAtOnce) {
  // Each write is followed by a wait for input: output held back for more would never come. A
  // busy page lets a flood's pass gather longer, never past its time.
  for (bool page_busy : {false, true}) {
    SCOPED_TRACE(page_busy ? "page busy" : "page idle");
    auto& r =
        start({"sh", {"-c", "head -c 60000 /dev/zero | tr '\\0' x; read a; printf tail; read b"}, std::nullopt, {}});
    RecordedOutput out;
    ReaderJob job;
    job.id = "f1";
    job.reader = std::move(r.reader);
    job.child = r.child;
    job.callbacks = out.callbacks(page_busy);
    // From here to the join the test uses only EXPECT: a fatal assertion would return and destroy
    // a thread still joinable, which ends the whole process.
    std::thread loop([&] { run_reader_loop(std::move(job)); });

    const std::string burst(60000, 'x');
    EXPECT_TRUE(eventually([&] { return out.handed_on() == burst; })) << out.handed_on().size();
    EXPECT_GT(out.takes(), 0u) << "the burst was read as a flood";
    r.type("go");
    // The terminal echoes the typed line as "go" with CR LF, then "tail" comes without a newline.
    // The shell is then waiting in its second read, so no later output can push it out.
    EXPECT_TRUE(eventually([&] { return out.handed_on() == burst + "go\r\ntail"; }))
        << out.handed_on().substr(burst.size());
    // Lets the second read finish, so the shell exits and the loop can end; the join would
    // otherwise wait forever.
    r.type("end");
    loop.join();
    EXPECT_EQ(r.child->exit_status(), 0);
  }
}

// Events that fail for the output: the reader's streaming breaks on its first read.
class FailingOutputEvents : public EventSink {
 public:
  // Plain events still work and are recorded as name and payload, which lets the test see the end
  // being told after the output has failed.
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::string(event) + " " + payload.dump());
  }
  void emit_bounded(std::string_view, const Json&) override { throw std::runtime_error("file d'événements cassée"); }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
};

TEST_F(PtyLayer, AFailingReaderStillTellsTheEndReapsTheProgramAndLogsTheFailure) {
  auto& r = start({"claude", {}, std::nullopt, {}});
  ready_pid(r);
  r.type("print last words");
  r.type("exit 3");
  FailingOutputEvents events;
  ReaderJob job;
  job.id = "a1";
  job.reader = std::move(r.reader);
  job.child = r.child;
  job.callbacks = session_events(events, "a1", std::nullopt);
  ::testing::internal::CaptureStderr();
  // Runs on the test's own thread, so once it returns the events, the exit status and the captured
  // log are all final.
  run_reader_loop(std::move(job));
  const std::string logged = ::testing::internal::GetCapturedStderr();
  // The whole list is compared: the end is told exactly once, and no other event went through
  // emit.
  EXPECT_EQ(events.sent(), std::vector<std::string>{"pty:exit \"a1\""});
  EXPECT_EQ(r.child->exit_status(), 3) << "the program is reaped";
  EXPECT_NE(logged.find("session a1"), std::string::npos) << logged;
  EXPECT_NE(logged.find("file d'événements cassée"), std::string::npos) << logged;
}

}  // namespace
}  // namespace varnolt
