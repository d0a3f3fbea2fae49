// The detection pass and the mission-control commands over mission control's own state: real
// screens fed with raw terminal bytes, keys kept per session for the test to read, a recording host.
#include "mission/detection.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "mission/audit.hpp"
#include "mission/detect.hpp"
#include "mission/mc_commands.hpp"
#include "mission_test_support.hpp"
#include "recording_keys.hpp"
#include "support/recording_host.hpp"
#include "support/screen_cases.hpp"
#include "support/small_disk.hpp"
#include "sys/atomic_file.hpp"
#include "sys/errors.hpp"
#include "workspace/settings.hpp"

namespace varnolt {
namespace {

using testing::RecordingHost;
using testing::TempFolder;

// A screen of the corpus of agent screens, as the bytes it is fed.
std::string agent_screen(const std::string& name) { return testing::agent_screen_bytes(VARNOLT_SOURCE_DIR, name); }

// A recording host that also lets a test act at the moment an event is sent, which the pass
// does between its steps (the record is published before the menu is read a second time).
class HookedAppHandle : public RecordingHost {
 public:
  void emit(std::string_view event, const Json& payload) override {
    RecordingHost::emit(event, payload);
    if (on_emit) on_emit(event, payload);
  }
  std::function<void(std::string_view, const Json&)> on_emit;
};

const std::string kPlainScreen = "\x1b[2J\x1b[H\x1b[32m$\x1b[0m cargo build\r\n   Compiling app v0.1.0\r\n";
// The program waits at its input prompt, between two rules.
const std::string kInputScreen = kPlainScreen + "──────────\r\n❯ \r\n──────────\r\n  ? for shortcuts\r\n";
// Another program's input, as codex draws it.
const std::string kCodexInputScreen =
    "\x1b[2J\x1b[H  >_ Codex\r\n\r\n──────────\r\n› Ask Codex to do anything\r\n──────────\r\n  ? for shortcuts\r\n";

class DetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.config_dir = config.path();
    set_mc([](McSettings& mc) { mc.quiescence_ms = 60'000; });
  }
  void TearDown() override { set_file_fault_for_tests(nullptr); }

  void set_mc(const std::function<void(McSettings&)>& change) {
    state.settings.with([&](AppSettings& s) { change(s.mc); });
  }

  // A claude session's program told the release the detector was checked against, unless the
  // test said otherwise first.
  void show(const std::string& id, const std::string& bytes, const std::string& provider = "claude") {
    if (!state.screens->meta(id)) {
      state.screens->register_screen(id, provider, "/work/proj", 30, 60);
      if (provider == "claude" && state.versions.version_of(id).text == std::nullopt)
        state.versions.set(id, {true, kCheckedRelease});
    }
    state.screens->feed(id, bytes);
  }
  // The release whose recordings draw the hand-made narrow boxes' dialogs.
  static constexpr const char* kCheckedRelease = "1.0.128 (Claude Code)";
  static constexpr const char* kRecordedRelease = "2.1.348 (Claude Code)";

  // Gives the session an input whose bytes the test reads back.
  std::string& attach_input(const std::string& id) { return state.keys.attach(id); }

  static std::string typed(std::string& input) { return std::exchange(input, {}); }

  // One detection pass.
  void pass(const DetectionPorts& ports = {}) { detection_tick(app, state, ports); }
  // Two passes: a menu on screen is judged only once it has stood unchanged from one to the next.
  void tick(const DetectionPorts& ports = {}) {
    pass(ports);
    pass(ports);
  }

  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& e : app.events()) out.push_back(e.name);
    return out;
  }

  std::vector<AuditEntry> audit() const { return mc_list_audit(state.config_dir, {}); }

  TempFolder config;
  testing::TestScope state;
  HookedAppHandle app;
};

TEST_F(DetectionTest, HumanLevelQueuesANewMenuOnceWithOneNotification) {
  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  show("a1", agent_screen("ls_in_a_narrow_box"));
  state.screens->set_title("a1", "Claude Code 2");
  auto& input = attach_input("a1");

  pass();  // seen once: published, judged at the next pass
  EXPECT_TRUE(app.events_named("mc:queue").empty());
  pass();
  auto states = app.events_named("agent:state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].payload["state"], "waiting_confirmation");
  auto queued = app.events_named("mc:queue");
  ASSERT_EQ(queued.size(), 1u);
  ASSERT_EQ(queued[0].payload["items"].size(), 1u);
  EXPECT_TRUE(queued[0].payload["items"][0]["item_id"].get<std::string>().starts_with("q"));
  EXPECT_FALSE(queued[0].payload["items"][0]["deny_flagged"].get<bool>());
  EXPECT_EQ(app.notifications(),
            (std::vector<std::pair<std::string, std::string>>{
                {"Mission Control", "Claude Code 2 (proj) attend une confirmation : Bash(ls -la)"}}));

  app.clear();
  pass();
  pass();
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(app.notifications().empty());
  EXPECT_EQ(typed(input), "");

  // A second agent's menu joins a queue that is no longer empty: queued, but no notification.
  show("a2", agent_screen("git_status_in_a_narrow_box"));
  pass();
  pass();
  EXPECT_EQ(app.events_named("mc:queue").size(), 1u);
  EXPECT_TRUE(app.notifications().empty());
}

TEST_F(DetectionTest, BroadLevelTypesTheApproveKeyOnceAndAuditsIt) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  show("a1", agent_screen("ls_in_a_narrow_box"));
  auto& input = attach_input("a1");

  pass();
  EXPECT_EQ(typed(input), "");  // one look is not enough
  pass();
  EXPECT_EQ(typed(input), "1");
  // Audited as it is typed: the session may end before any later pass looks.
  auto entries = audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].decision, "allow");
  EXPECT_EQ(entries[0].source, "level:broad");
  EXPECT_EQ(entries[0].keystroke_sent, std::optional<std::string>("1"));
  EXPECT_EQ(app.events_named("mc:audit").size(), 1u);
  pass();
  EXPECT_EQ(typed(input), "");

  show("a1", kPlainScreen);  // the program took it: the menu goes, nothing more is written
  pass();
  EXPECT_EQ(audit().size(), 1u);
  EXPECT_EQ(app.events_named("mc:audit").size(), 1u);
  EXPECT_TRUE(app.events_named("mc:queue").empty());
}

// A key the program did not take (the same menu still stands two seconds and two passes later):
// the menu goes to the user, and the audit says the key was not taken, never that it answered.
TEST_F(DetectionTest, AKeyThatWasNotTakenHandsTheMenuToTheUser) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  show("a1", agent_screen("ls_in_a_narrow_box"));
  auto& input = attach_input("a1");
  auto now = std::chrono::steady_clock::now();
  DetectionPorts ports;
  ports.now = [&] { return now; };
  pass(ports);
  pass(ports);
  EXPECT_EQ(typed(input), "1");
  pass(ports);
  pass(ports);  // two passes, but within the second: still waiting
  EXPECT_TRUE(state.queue->list_sorted().empty());
  now += std::chrono::milliseconds(2100);
  pass(ports);
  EXPECT_EQ(typed(input), "");
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].deny_flagged);
  auto entries = audit();  // newest first: the key as typed, then that it was not taken
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].decision, "ask");
  EXPECT_EQ(entries[0].source, "not-taken:level:broad");
  EXPECT_EQ(entries[0].keystroke_sent, std::optional<std::string>("1"));
  EXPECT_EQ(entries[1].decision, "allow");
  pass(ports);
  EXPECT_EQ(typed(input), "") << "never typed again into the same menu";
  EXPECT_EQ(audit().size(), 2u);
}

// A menu that flashes by (gone at the next pass), or gives way to another before the next pass,
// gets no key; one replaced between the pass's look and its write gets none either.
TEST_F(DetectionTest, AFleetingOrSwappedMenuGetsNoKey) {
  set_mc([](McSettings& mc) {
    mc.auto_level = "broad";
    mc.auto_deny_hard = false;
  });
  auto& input = attach_input("a1");
  for (int flash = 0; flash < 5; ++flash) {
    show("a1", agent_screen("ls_in_a_narrow_box"));
    pass();
    show("a1", kPlainScreen);
    pass();
  }
  EXPECT_EQ(typed(input), "");

  // Benign at one pass, a hard-deny menu at the next: that one is new, so it waits a pass too.
  show("a1", agent_screen("ls_in_a_narrow_box"));
  pass();
  show("a1", agent_screen("rm_root_in_a_narrow_box"));
  pass();
  EXPECT_EQ(typed(input), "");
  EXPECT_TRUE(state.queue->list_sorted().empty());

  // A menu swapped between the pass's look and its write: the write that looks again types
  // nothing (the sessions' writer is checked in the application's tests), and the next pass
  // judges the new menu afresh.
  show("a1", agent_screen("ls_in_a_narrow_box"));
  pass();
  state.keys.before_check = [&] { show("a1", agent_screen("rm_root_in_a_narrow_box")); };
  pass();
  state.keys.before_check = nullptr;
  EXPECT_EQ(typed(input), "");
  EXPECT_TRUE(audit().empty());
}

TEST_F(DetectionTest, HardDenyCommandAboveTheQuestionIsNeverAnsweredAtAnyLevel) {
  for (const char* level : {"broad", "allowlist", "human"}) {
    SCOPED_TRACE(level);
    state.queue->clear();
    state.agents->clear();
    set_mc([&](McSettings& mc) { mc.auto_level = level; });
    std::string id = std::string("deny-") + level;
    show(id, agent_screen("rm_root_in_a_narrow_box"));
    auto& input = attach_input(id);
    tick();
    EXPECT_EQ(typed(input), "");
    auto items = state.queue->list_sorted();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].deny_flagged);
    state.screens->remove(id);
  }
  EXPECT_TRUE(audit().empty());
}

TEST_F(DetectionTest, FailedWriteIsRetriedAtTheNextPass) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  show("a1", agent_screen("ls_in_a_narrow_box"));  // no terminal yet: the write fails

  pass();
  pass();
  EXPECT_TRUE(audit().empty());
  EXPECT_EQ(state.agents->handled_key("a1"), std::nullopt);

  auto& input = attach_input("a1");
  pass();
  EXPECT_EQ(typed(input), "1");
  EXPECT_EQ(audit().size(), 1u);
}

// An automatic answer is typed only once the audit holds its line. While the audit file takes no
// line (the seam's failure, or a real full disk), no key is typed: each menu waits for the user,
// and the page hears once that the audit cannot be written and once that it can again, when the
// next pass finds room; from then on the answers are typed and audited again.
enum class AuditBreak { seam, full_disk };

class AuditFailureTest : public DetectionTest, public ::testing::WithParamInterface<AuditBreak> {};

TEST_P(AuditFailureTest, NoKeyIsTypedTheMenuIsQueuedAndThePageToldThenToldOfTheMend) {
  std::optional<testing::SmallDisk> disk;
  std::function<void()> mend;
  if (GetParam() == AuditBreak::seam) {
    set_file_fault_for_tests(
        [](FileStep step, const std::filesystem::path&) { return step == FileStep::append ? ENOSPC : 0; });
    mend = [] { set_file_fault_for_tests(nullptr); };
  } else {
    disk.emplace(config.path() / "disk", "64k");
    if (!disk->mounted()) GTEST_SKIP() << "no tmpfs mount here";
    state.config_dir = disk->dir() / "config";
    disk->fill();
    mend = [&] { std::filesystem::remove(disk->dir() / "filler"); };
  }
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  show("a1", agent_screen("ls_in_a_narrow_box"));
  auto& input = attach_input("a1");

  tick();
  EXPECT_EQ(typed(input), "");
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].confirmation.action_summary, "Bash(ls -la)");
  EXPECT_EQ(app.events_named("mc:queue").size(), 1u);
  EXPECT_TRUE(app.events_named("mc:audit").empty());
  auto told = app.events_named("mc:audit-state");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload["writable"], false);
  EXPECT_EQ(told[0].payload["error"], os_error_text(ENOSPC));
  EXPECT_EQ(state.audit->state().writable, false);

  app.clear();
  tick();  // still failing: nothing typed, nothing told again
  EXPECT_EQ(typed(input), "");
  EXPECT_TRUE(app.events().empty());

  mend();
  pass();
  told = app.events_named("mc:audit-state");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload, Json::parse(R"({"writable":true,"error":""})"));
  EXPECT_TRUE(audit().empty()) << "the check writes no line";

  show("a1", agent_screen("git_status_in_a_narrow_box"));  // the next menu is answered again
  tick();
  EXPECT_EQ(typed(input), "1");
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(audit()[0].keystroke_sent, std::optional<std::string>("1"));
  EXPECT_EQ(app.events_named("mc:audit").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(SeamAndDisk, AuditFailureTest, ::testing::Values(AuditBreak::seam, AuditBreak::full_disk),
                         [](const auto& info) { return info.param == AuditBreak::seam ? "Seam" : "FullDisk"; });

// The user's answers and injections stand when the audit fails (the user chose them), but the
// page hears of the failure from them too, and of the mend from the next line written.
TEST_F(DetectionTest, AUserAnswerTellsThePageOfAFailingAudit) {
  auto& input = attach_input("bare");
  set_file_fault_for_tests(
      [](FileStep step, const std::filesystem::path&) { return step == FileStep::append ? EIO : 0; });
  ASSERT_TRUE(mc_inject(app, state, "bare", "2"));
  EXPECT_EQ(typed(input), "2");
  auto told = app.events_named("mc:audit-state");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].payload["error"], os_error_text(EIO));
  set_file_fault_for_tests(nullptr);
  ASSERT_TRUE(mc_inject(app, state, "bare", "3"));
  told = app.events_named("mc:audit-state");
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1].payload["writable"], true);
  EXPECT_EQ(app.events_named("mc:audit").size(), 1u);
}

// A key whose line is in the audit but that the program's input did not take: the audit says
// it did not go, the menu is the user's, and no pass adds a line more.
TEST_F(DetectionTest, AnAuditedKeyThatCouldNotBeWrittenIsSaidSoAndQueued) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  show("a1", agent_screen("ls_in_a_narrow_box"));
  auto& input = attach_input("a1");
  state.keys.input_full = true;
  tick();
  tick();
  EXPECT_EQ(typed(input), "");
  auto entries = audit();  // newest first
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].decision, "ask");
  EXPECT_EQ(entries[0].source, "not-taken:level:broad");
  EXPECT_EQ(entries[0].keystroke_sent, std::nullopt);
  EXPECT_EQ(entries[1].decision, "allow");
  EXPECT_EQ(state.queue->list_sorted().size(), 1u);
}

TEST_F(DetectionTest, KillSwitchQueuesEverything) {
  set_mc([](McSettings& mc) {
    mc.auto_level = "broad";
    mc.kill_switch = true;
  });
  show("a1", agent_screen("ls_in_a_narrow_box"));
  auto& input = attach_input("a1");
  tick();
  EXPECT_EQ(typed(input), "");
  auto queued = app.events_named("mc:queue");
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_TRUE(queued[0].payload["kill_switch"].get<bool>());
}

TEST_F(DetectionTest, PendingPromptWaitsForAQuietScreenWithContentThenIsTypedOnce) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  state.screens->register_screen("c1", "codex", "/work/proj", 24, 80);
  auto& input = attach_input("c1");
  state.pending_prompts->with([](auto& prompts) { prompts["c1"] = PendingPrompt{"fix the build", true}; });

  tick();  // empty screen: the prompt stays
  EXPECT_EQ(typed(input), "");

  // A provider other than claude is never asked about a menu, even one drawn like claude's, and
  // no prompt goes onto it: its Enter would answer the menu.
  show("c1", agent_screen("rm_build_in_a_narrow_box"), "codex");
  tick();
  EXPECT_EQ(typed(input), "");
  EXPECT_TRUE(state.queue->list_sorted().empty());

  // At the program's input, the text goes first, its Enter at the next pass on its own: a
  // release that reads both in one write takes them for a paste and keeps them in its input.
  show("c1", kCodexInputScreen, "codex");
  pass();
  EXPECT_EQ(typed(input), "fix the build");
  pass();
  EXPECT_EQ(typed(input), "\r");
  EXPECT_TRUE(state.queue->list_sorted().empty());
  auto pending = [&] { return state.pending_prompts->with([](auto& prompts) { return prompts.size(); }); };
  EXPECT_EQ(pending(), 1u) << "kept until the program has taken it";
  tick();
  EXPECT_EQ(typed(input), "") << "an Enter is given the time to be taken";
  show("c1", "\r\nGOT:fix the build\r\n", "codex");  // the program took it
  pass();
  EXPECT_EQ(pending(), 0u);
  tick();
  EXPECT_EQ(typed(input), "");
  // Other providers are only ever working or idle, never asked about menus.
  for (const auto& e : app.events_named("agent:state")) EXPECT_EQ(e.payload["state"], "idle");
}

// The start-up dialogs the real programs drew: a first prompt queued from the launch dialog waits
// through every quiet pass (its Enter would trust the folder or start a sign-in), and goes, text
// then Enter, once the program shows its input.
TEST_F(DetectionTest, AFirstPromptWaitsThroughTheRealStartUpDialogsAndGoesToTheInput) {
  struct Case {
    const char* provider;
    const char* dialog;  // under tests/fixtures/agent_first_screens
    const char* input;
  };
  const std::vector<Case> cases = {
      {"gemini", "gemini_0.72.0/trust_folder", "gemini_0.72.0/input"},
      {"gemini", "gemini_0.72.0/sign_in", "gemini_0.72.0/input"},
      {"codex", "codex_0.177.3/sign_in", "codex_0.177.3/input"},
      {"codex", "codex_0.177.3/trust_folder", "codex_0.177.3/input"},
  };
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  auto recorded = [](const std::string& name) {
    return testing::read_file_text(std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/agent_first_screens" /
                                   (name + ".30x100.bin"));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog);
    const std::string id = std::string("s-") + c.dialog;
    state.screens->register_screen(id, c.provider, "/work/proj", 30, 100);
    state.screens->feed(id, recorded(c.dialog));
    auto& input = attach_input(id);
    state.pending_prompts->with([&](auto& prompts) { prompts[id] = PendingPrompt{"fix the build", true}; });
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_EQ(typed(input), "") << "nothing goes into the dialog";
    EXPECT_EQ(state.pending_prompts->copy().count(id), 1u) << "the prompt waits";

    state.screens->remove(id);  // the program's input, drawn afresh
    state.screens->register_screen(id, c.provider, "/work/proj", 30, 100);
    state.screens->feed(id, recorded(c.input));
    pass();
    EXPECT_EQ(typed(input), "fix the build");
    pass();
    EXPECT_EQ(typed(input), "\r");
  }
}

// An Enter the program draws nothing for (a release that took the text and its Enter as one
// paste) is typed again after the wait, a few times at most; then the prompt is left in the
// program's input for the user.
TEST_F(DetectionTest, AFirstPromptsEnterThatDrewNothingIsTypedAgainAFewTimes) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  show("c1", kCodexInputScreen, "codex");
  auto& input = attach_input("c1");
  state.pending_prompts->with([](auto& prompts) { prompts["c1"] = PendingPrompt{"fix the build", true}; });
  auto start = std::chrono::steady_clock::now();
  DetectionPorts ports;
  int waits = 0;
  ports.now = [&] { return start + waits * std::chrono::milliseconds(2500); };
  pass(ports);
  pass(ports);
  EXPECT_EQ(typed(input), "fix the build\r");
  std::string enters;
  for (waits = 1; waits <= 4; ++waits) {
    pass(ports);
    enters += typed(input);
  }
  EXPECT_EQ(enters, "\r\r") << "three Enters in all";
  EXPECT_TRUE(state.pending_prompts->with([](auto& prompts) { return prompts.at("c1").left; }))
      << "left in the program's input";
}

TEST_F(DetectionTest, NoRecordOutlivesItsScreen) {
  show("gone", kPlainScreen);
  tick();  // working once: not published yet
  // The session ends while the pass looks at it: its screen goes after the pass read it and
  // before the record is stored (the clock is read between the two).
  DetectionPorts ending;
  ending.now = [&] {
    state.screens->remove("gone");
    return std::chrono::steady_clock::now();
  };
  app.clear();
  tick(ending);
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(state.agents->list().empty());
  EXPECT_FALSE(state.agents->update_state("gone", "/work/proj", "claude", AgentState::working, std::nullopt, {}))
      << "the entry of the ended session was dropped";
}

// One agent through the cycle of its screen, pass by pass: what each pass sends, types, queues
// and remembers.
struct CycleStep {
  const char* situation;
  bool menu_shown;
  std::vector<std::string> events;
  std::string typed;
  std::size_t queued;
  bool handled;
  std::size_t audited;
  std::size_t notifications;
};

struct Cycle {
  const char* level;
  std::vector<CycleStep> steps;
};

class DetectionCycle : public DetectionTest, public ::testing::WithParamInterface<Cycle> {};

TEST_P(DetectionCycle, FollowsTheMenuAsItAppearsStaysGoesAndComesBack) {
  set_mc([](McSettings& mc) { mc.auto_level = GetParam().level; });
  auto& input = attach_input("a1");
  std::size_t audited_before = 0;
  for (const CycleStep& step : GetParam().steps) {
    SCOPED_TRACE(step.situation);
    show("a1", step.menu_shown ? agent_screen("ls_in_a_narrow_box") : kPlainScreen);
    app.clear();
    pass();
    EXPECT_EQ(event_names(), step.events);
    EXPECT_EQ(typed(input), step.typed);
    EXPECT_EQ(state.queue->list_sorted().size(), step.queued);
    EXPECT_EQ(state.agents->handled_key("a1").has_value(), step.handled);
    EXPECT_EQ(audit().size(), audited_before + step.audited);
    audited_before = audit().size();
    EXPECT_EQ(app.notifications().size(), step.notifications);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, DetectionCycle,
    ::testing::Values(
        Cycle{"human",
              {
                  {"a menu shows up: published, judged at the next pass", true, {"agent:state"}, "", 0, false, 0, 0},
                  {"it stood unchanged: queued", true, {"mc:queue"}, "", 1, true, 0, 1},
                  {"the same menu stays", true, {}, "", 1, true, 0, 0},
                  {"the menu goes: handled key cleared, no state yet", false, {}, "", 1, false, 0, 0},
                  {"it comes back while its item waits", true, {}, "", 1, false, 0, 0},
                  {"seen again: refused as a duplicate", true, {}, "", 1, true, 0, 0},
                  {"it goes again", false, {}, "", 1, false, 0, 0},
                  {"gone for a second pass: the card leaves, working is published",
                   false,
                   {"mc:queue", "agent:state"},
                   "",
                   0,
                   false,
                   0,
                   0},
              }},
        Cycle{"broad",
              {
                  {"a menu shows up: published, judged at the next pass", true, {"agent:state"}, "", 0, false, 0, 0},
                  {"it stood unchanged: answered and audited", true, {"mc:audit"}, "1", 0, true, 1, 0},
                  {"the same menu stays", true, {}, "", 0, true, 0, 0},
                  {"the menu goes: the answer was taken", false, {}, "", 0, false, 0, 0},
                  {"it comes back", true, {}, "", 0, false, 0, 0},
                  {"and is answered afresh", true, {"mc:audit"}, "1", 0, true, 1, 0},
              }}),
    [](const auto& info) { return std::string(info.param.level); });

TEST_F(DetectionTest, AMenuThatChangesBetweenTwoPassesIsJudgedOnlyOnceItStands) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  auto& input = attach_input("a1");
  show("a1", agent_screen("ls_in_a_narrow_box"));
  pass();
  show("a1", agent_screen("npm_test_in_a_narrow_box"));  // redrawn before the next pass
  pass();
  EXPECT_EQ(typed(input), "");
  EXPECT_EQ(state.agents->handled_key("a1"), std::nullopt);

  pass();  // the new menu stood from one pass to the next: answered
  EXPECT_EQ(typed(input), "1");
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(audit()[0].action_summary, "Bash(npm test)");
}

TEST_F(DetectionTest, QuiescenceZeroMakesEveryQuietPassIdle) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  show("a1", kPlainScreen);
  pass();
  EXPECT_TRUE(app.events().empty());
  pass();
  auto states = app.events_named("agent:state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].payload["state"], "idle");
  EXPECT_EQ(states[0].payload["tail"], Json({"$ cargo build", "   Compiling app v0.1.0"}));
  pass();
  EXPECT_EQ(app.events().size(), 1u);
}

TEST_F(DetectionTest, IdleComesAfterQuiescenceOnThePassClockAndErrorsHoldThePrompt) {
  using namespace std::chrono_literals;
  set_mc([](McSettings& mc) { mc.quiescence_ms = 800; });
  show("a1", "\x1b[31mfatal: not a git repository\x1b[0m\r\n");
  auto& input = attach_input("a1");
  state.pending_prompts->with([](auto& prompts) { prompts["a1"] = PendingPrompt{"go on", false}; });
  const auto start = std::chrono::steady_clock::now();
  DetectionPorts later;
  later.now = [&] { return start + 10s; };

  pass(later);  // an error word and no menu: published at once, the prompt waits
  auto states = app.events_named("agent:state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].payload["state"], "error");
  EXPECT_EQ(typed(input), "");

  // The passes' clocks are set from the output's time, however long the steps between take.
  const auto before_output = std::chrono::steady_clock::now();
  show("a1", kInputScreen);
  const auto after_output = std::chrono::steady_clock::now();
  app.clear();
  DetectionPorts soon;
  soon.now = [&] { return before_output + 100ms; };
  pass(soon);
  pass(soon);  // output 100 ms ago: working, published by the second pass
  states = app.events_named("agent:state");
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].payload["state"], "working");
  EXPECT_EQ(typed(input), "");

  DetectionPorts quiet;
  quiet.now = [&] { return after_output + 900ms; };
  pass(quiet);  // idle in this pass (not published yet): the prompt goes
  EXPECT_EQ(typed(input), "go on");
  pass(quiet);
  EXPECT_EQ(app.events_named("agent:state").back().payload["state"], "idle");
}

TEST_F(DetectionTest, TwoNewMenusInOnePassQueueTwoItemsWithOneNotification) {
  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  show("a1", agent_screen("ls_in_a_narrow_box"));
  show("a2", agent_screen("git_status_in_a_narrow_box"));
  tick();
  auto queued = app.events_named("mc:queue");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].payload["items"].size(), 1u);
  EXPECT_EQ(queued[1].payload["items"].size(), 2u);
  EXPECT_EQ(app.notifications().size(), 1u);
}

TEST_F(DetectionTest, ANewerPromptStoredDuringTheWriteOfAnOlderOneIsKept) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  show("a1", kInputScreen);
  auto& input = attach_input("a1");
  state.pending_prompts->with([](auto& prompts) { prompts["a1"] = PendingPrompt{"first", true}; });
  // The page stores the next prompt right after the first one is written.
  state.keys.after_write = [&](const std::string& id) {
    state.pending_prompts->with([&](auto& prompts) { prompts[id] = PendingPrompt{"second", false}; });
  };
  pass();
  state.keys.after_write = nullptr;
  EXPECT_EQ(typed(input), "first");
  pass();
  EXPECT_EQ(typed(input), "second") << "the newer one, from its start";
  EXPECT_TRUE(state.pending_prompts->with([](auto& prompts) { return prompts.empty(); }));
}

TEST_F(DetectionTest, AnAgentWhoseVisitThrowsDoesNotStopThePass) {
  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  for (const char* id : {"a1", "a2", "a3"}) show(id, agent_screen(std::string("echo_") + id + "_in_a_narrow_box"));
  std::string thrown_for;
  app.on_emit = [&](std::string_view event, const Json& payload) {
    if (event == "agent:state" && thrown_for.empty()) {
      thrown_for = payload["id"].get<std::string>();
      throw std::runtime_error("screen went wrong");
    }
  };
  tick();
  ASSERT_FALSE(thrown_for.empty());
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 2u);
  for (const auto& item : items) EXPECT_NE(item.agent_id, thrown_for);

  tick();  // the next pass deals with it
  EXPECT_EQ(state.queue->list_sorted().size(), 3u);
}

TEST_F(DetectionTest, MenusQueuedInOnePassAreAnnouncedByTheFirstSnapshotAndTheLast) {
  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  for (const char* id : {"a1", "a2", "a3"}) show(id, agent_screen(std::string("echo_") + id + "_in_a_narrow_box"));
  pass();
  app.clear();
  pass();  // all three stood unchanged: queued in this pass
  auto queued = app.events_named("mc:queue");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].payload["items"].size(), 1u);
  EXPECT_EQ(queued[1].payload["items"].size(), 3u);
  EXPECT_EQ(app.events().back().name, "mc:queue");  // the last, once the pass is over
  EXPECT_EQ(app.events_named("agent:state").size(), 0u);

  // One change in a pass: its snapshot alone, in its place.
  app.clear();
  show("a2", kPlainScreen);
  pass();
  pass();
  EXPECT_EQ(event_names(), (std::vector<std::string>{"mc:queue", "agent:state"}));
  EXPECT_EQ(app.events_named("mc:queue")[0].payload["items"].size(), 2u);
}

class ResolveTest : public DetectionTest {
 protected:
  // Queues the menu of agent a1 at the human level and returns its item id.
  std::string queue_menu(const std::string& screen = "ls_in_a_narrow_box") {
    set_mc([](McSettings& mc) { mc.auto_level = "human"; });
    show("a1", agent_screen(screen));
    tick();
    auto items = state.queue->list_sorted();
    EXPECT_EQ(items.size(), 1u);
    app.clear();
    return items.empty() ? "" : items[0].item_id;
  }
};

TEST_F(ResolveTest, ApproveTypesTheKeyAuditsThenAnnounces) {
  auto& input = attach_input("a1");
  std::string item = queue_menu();
  ASSERT_TRUE(mc_resolve(app, state, item, ResolveAction{ResolveAction::Kind::approve, {}}));
  EXPECT_EQ(typed(input), "1");
  auto events = app.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].name, "mc:audit");
  EXPECT_EQ(events[0].payload["source"], "human");
  EXPECT_EQ(events[1].name, "mc:queue");
  EXPECT_TRUE(events[1].payload["items"].empty());

  EXPECT_EQ(mc_resolve(app, state, item, ResolveAction{}).error(), "item de file inconnu");
}

// The agent takes a moment to redraw after the key: the answered menu, still on screen, is not
// queued again; once it is gone, the same menu shown later is a new request.
TEST_F(ResolveTest, AnAnsweredMenuStillOnScreenIsNotQueuedAgain) {
  auto& input = attach_input("a1");
  std::string item = queue_menu();
  ASSERT_TRUE(mc_resolve(app, state, item, ResolveAction{ResolveAction::Kind::approve, {}}));
  EXPECT_EQ(typed(input), "1");
  tick();
  tick();
  EXPECT_TRUE(state.queue->list_sorted().empty());
  EXPECT_EQ(app.events_named("mc:queue").size(), 1u);

  show("a1", "\x1b[2J\x1b[Hworking…\r\n");
  tick();
  show("a1", agent_screen("ls_in_a_narrow_box"));
  tick();
  EXPECT_EQ(state.queue->list_sorted().size(), 1u);
  EXPECT_EQ(typed(input), "");
}

TEST_F(ResolveTest, AnotherMenuOnScreenGetsNothing) {
  auto& input = attach_input("a1");
  std::string item = queue_menu("ls_in_a_narrow_box");
  show("a1", agent_screen("git_push_force_in_a_narrow_box"));
  ASSERT_TRUE(mc_resolve(app, state, item, ResolveAction{ResolveAction::Kind::reject, {}}));
  EXPECT_EQ(typed(input), "");
  auto entries = audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].keystroke_sent, std::nullopt);
  EXPECT_EQ(entries[0].decision, "deny");
}

TEST_F(ResolveTest, FailedWriteKeepsTheRequestAlive) {
  std::string item = queue_menu();  // no terminal: the write fails
  auto result = mc_resolve(app, state, item, ResolveAction{});
  EXPECT_EQ(result.error(), "session PTY inconnue");
  EXPECT_EQ(state.agents->handled_key("a1"), std::nullopt);
  EXPECT_EQ(app.events_named("mc:queue").size(), 1u);
  EXPECT_TRUE(audit().empty());
  tick();  // the pass queues the menu again
  EXPECT_EQ(state.queue->list_sorted().size(), 1u);
}

TEST_F(ResolveTest, RememberLearnsAPrefixFromTheCommand) {
  auto& input = attach_input("a1");
  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  show("a1", agent_screen("npm_test_in_a_narrow_box"));
  tick();
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  RememberOpts opts;
  opts.generalize = "prefix";
  opts.provider_scoped = true;
  ASSERT_TRUE(mc_resolve(app, state, items[0].item_id, ResolveAction{ResolveAction::Kind::approve_remember, opts}));
  EXPECT_EQ(typed(input), "1");
  auto policies = mc_list_policies(*state.policies);
  ASSERT_EQ(policies.size(), 1u);
  EXPECT_EQ(policies[0].matcher, (Matcher{MatcherType::action_prefix, "Bash(npm ", ChoiceKind::approve}));
  EXPECT_EQ(policies[0].effect, Effect::allow);
  EXPECT_EQ(policies[0].scope, Scope::project("/work/proj"));
  EXPECT_EQ(policies[0].provider, std::optional<std::string>("claude"));
  EXPECT_EQ(load_policies(state.config_dir).size(), 1u);
}

// An answer that cannot be given as asked fails before anything happens: nothing typed, nothing
// audited or learned, the item still queued for another answer.
TEST_F(ResolveTest, AnswersThatCannotBeGivenFailAndKeepTheItem) {
  RememberOpts prefix;
  prefix.generalize = "prefix";
  struct Case {
    const char* name;
    std::string screen;
    ResolveAction action;
    const char* error;
    ResolveAction then;  // the answer that works afterwards
    const char* then_typed;
  } cases[] = {
      {"remember a menu that shows only its question",
       "\x1b[2J\x1b[H╭──────────────────────────╮\r\n│ Do you want to proceed?  │\r\n│ ❯ 1. Yes                 │\r\n"
       "│   2. No                  │\r\n╰──────────────────────────╯\r\n",
       ResolveAction{ResolveAction::Kind::approve_remember, prefix}, kNothingToLearnText,
       ResolveAction{ResolveAction::Kind::approve, {}}, "1"},
      {"approve a menu without an approving choice", agent_screen("no_approving_choice_in_a_narrow_box"),
       ResolveAction{ResolveAction::Kind::approve, {}}, kNoApprovingChoiceText,
       ResolveAction{ResolveAction::Kind::reject, {}}, "2"},
      {"reject a menu whose only choices approve", agent_screen("no_rejecting_choice_in_a_narrow_box"),
       ResolveAction{ResolveAction::Kind::reject, {}}, kNoRejectingChoiceText,
       ResolveAction{ResolveAction::Kind::approve, {}}, "1"},
  };
  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  auto& input = attach_input("a1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state.queue->clear();
    state.agents->clear();
    show("a1", c.screen);
    tick();
    auto items = state.queue->list_sorted();
    ASSERT_EQ(items.size(), 1u);
    app.clear();
    const std::size_t audited = audit().size();
    EXPECT_EQ(mc_resolve(app, state, items[0].item_id, c.action).error(), c.error);
    EXPECT_EQ(typed(input), "");
    EXPECT_EQ(state.queue->list_sorted().size(), 1u);
    EXPECT_TRUE(app.events().empty());
    EXPECT_EQ(audit().size(), audited);
    EXPECT_TRUE(mc_list_policies(*state.policies).empty());
    ASSERT_TRUE(mc_resolve(app, state, items[0].item_id, c.then));
    EXPECT_EQ(typed(input), c.then_typed);
  }
}

// A menu drawn without a frame may reach further than was read: nothing is typed into it, also
// not from the queue; once it has gone, its item can be dismissed.
TEST_F(ResolveTest, AMenuNotReadWholeGetsNoKeyFromTheQueue) {
  auto& input = attach_input("a1");
  set_mc([](McSettings& mc) {
    mc.auto_level = "broad";
    mc.auto_deny_hard = true;
  });
  show("a1",
       "\x1b[2J\x1b[H● Cleaning up.\r\n  1. No cache is kept\r\n  rm -rf ./cache\r\nDo you want to proceed?\r\n"
       "❯ 1. Yes\r\n  2. No\r\n");
  tick();
  EXPECT_EQ(typed(input), "");
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].deny_flagged);
  for (auto kind : {ResolveAction::Kind::approve, ResolveAction::Kind::reject})
    EXPECT_EQ(mc_resolve(app, state, items[0].item_id, ResolveAction{kind, {}}).error(), kUnsureMenuText);
  EXPECT_EQ(typed(input), "");

  show("a1", kPlainScreen);
  ASSERT_TRUE(mc_resolve(app, state, items[0].item_id, ResolveAction{ResolveAction::Kind::reject, {}}));
  EXPECT_EQ(typed(input), "");
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(audit()[0].keystroke_sent, std::nullopt);
}

// The program's activity line shows it at work though its screen stands still: working, and its
// first prompt waits.
TEST_F(DetectionTest, TheActivityLineKeepsAStillScreenWorking) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  auto& input = attach_input("a1");
  state.pending_prompts->with([](auto& prompts) { prompts["a1"] = PendingPrompt{"go on", true}; });
  show("a1", kPlainScreen + "\r\n✻ Thinking… (esc to interrupt)\r\n" +
                 "──────────\r\n❯ \r\n──────────\r\n  ? for shortcuts\r\n");
  tick();
  tick();
  EXPECT_EQ(app.events_named("agent:state").back().payload["state"], "working");
  EXPECT_EQ(typed(input), "");
}

// Every Bash menu asks "Do you want to proceed?": a second menu that follows the first before
// any pass saw the screen without a menu is a new menu all the same.
TEST_F(DetectionTest, MenusInARowWithTheSameQuestionAreEachDealtWith) {
  auto& input = attach_input("a1");
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  show("a1", agent_screen("npm_test_in_a_narrow_box"));
  tick();
  EXPECT_EQ(typed(input), "1");
  show("a1", agent_screen("npm_run_lint_in_a_narrow_box"));
  tick();
  EXPECT_EQ(typed(input), "1");
  EXPECT_EQ(audit().size(), 2u);  // each audited as it is typed
  tick();                         // the same menu again is handled
  EXPECT_EQ(typed(input), "");

  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  show("a1", agent_screen("npm_run_build_in_a_narrow_box"));
  tick();
  const auto build = state.queue->list_sorted();
  ASSERT_EQ(build.size(), 1u);
  show("a1", agent_screen("npm_run_docs_in_a_narrow_box"));
  tick();
  // The second is queued; the first, no longer on screen for two passes, has left the queue.
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].confirmation.context_above, build[0].confirmation.context_above);
  EXPECT_EQ(app.events_named("mc:queue").size(), 3u);
}

// The agent asks a question and lists options above its idle input box: no menu, so nothing is
// queued and the first prompt is delivered.
TEST_F(DetectionTest, AQuestionAndAListAboveTheInputBoxIsNoMenu) {
  set_mc([](McSettings& mc) {
    mc.auto_level = "broad";
    mc.quiescence_ms = 0;
  });
  auto& input = attach_input("a1");
  state.pending_prompts->with([](auto& prompts) { prompts["a1"] = PendingPrompt{"use the first", true}; });
  show("a1",
       "\x1b[2J\x1b[H⏺ Which approach do you prefer?\r\n  1. Rewrite the parser\r\n  2. Patch the tokenizer\r\n\r\n"
       "╭──────────────────────────────╮\r\n│ >                            │\r\n╰──────────────────────────────╯\r\n"
       "  ? for shortcuts\r\n");
  tick();
  EXPECT_EQ(typed(input), "use the first\r");
  EXPECT_TRUE(state.queue->list_sorted().empty());
  EXPECT_TRUE(app.events_named("mc:queue").empty());
  EXPECT_TRUE(app.notifications().empty());
}

TEST_F(DetectionTest, TheNotificationIsHandedToTheUiThread) {
  set_mc([](McSettings& mc) { mc.auto_level = "human"; });
  app.run_tasks_at_once = false;  // the UI thread is busy (or the notification service hangs)
  show("a1", agent_screen("ls_in_a_narrow_box"));
  tick();
  EXPECT_EQ(app.events_named("mc:queue").size(), 1u);
  EXPECT_TRUE(app.notifications().empty());
  app.run_pending();
  EXPECT_EQ(app.notifications(), (std::vector<std::pair<std::string, std::string>>{
                                     {"Mission Control", "claude (proj) attend une confirmation : Bash(ls -la)"}}));
}

TEST_F(DetectionTest, InjectAuditsUnknownSessionsAsQuestionMarks) {
  EXPECT_EQ(mc_inject(app, state, "nobody", "2").error(), "session PTY inconnue");
  auto& input = attach_input("bare");
  ASSERT_TRUE(mc_inject(app, state, "bare", "2"));
  EXPECT_EQ(typed(input), "2");
  auto entries = audit();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].project, "?");
  EXPECT_EQ(entries[0].provider, "?");
  EXPECT_EQ(entries[0].source, "manual-inject");
  EXPECT_EQ(entries[0].action_summary, "(injection manuelle)");
}

TEST_F(DetectionTest, KillSwitchAndLevelsAreSavedAndAnnounced) {
  ASSERT_TRUE(mc_set_kill_switch(app, state, true));
  ASSERT_TRUE(mc_set_kill_switch(app, state, true));
  auto queued = app.events_named("mc:queue");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_TRUE(queued[1].payload["kill_switch"].get<bool>());
  EXPECT_TRUE(load_settings(state.config_dir).mc.kill_switch);

  struct Step {
    const char* level;
    std::optional<std::string> project;
  };
  for (const Step& step : {Step{"broad", std::nullopt}, Step{"human", "/p"}, Step{"", "/p"}, Step{"", "/q"}})
    ASSERT_TRUE(mc_set_auto_level(state.config_dir, state.settings, step.level, step.project));
  McSettings saved = load_settings(state.config_dir).mc;
  EXPECT_EQ(saved.auto_level, "broad");
  EXPECT_TRUE(saved.project_overrides.empty());
}

TEST_F(DetectionTest, PoliciesAreReplacedInPlaceDeletedByIdAndBadPatternsRefused) {
  auto policy = [](const std::string& id, const std::string& value, MatcherType type = MatcherType::action_prefix) {
    Policy p;
    p.id = id;
    p.matcher.type = type;
    p.matcher.value = value;
    return p;
  };
  ASSERT_TRUE(mc_upsert_policy(state.config_dir, *state.policies, policy("a", "ls")));
  ASSERT_TRUE(mc_upsert_policy(state.config_dir, *state.policies, policy("b", "git")));
  ASSERT_TRUE(mc_upsert_policy(state.config_dir, *state.policies, policy("c", "npm")));
  ASSERT_TRUE(mc_upsert_policy(state.config_dir, *state.policies, policy("b", "cargo")));
  auto list = mc_list_policies(*state.policies);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].matcher.value, "cargo");

  EXPECT_FALSE(mc_upsert_policy(state.config_dir, *state.policies, policy("d", "rm (", MatcherType::command_regex)));
  EXPECT_EQ(mc_list_policies(*state.policies).size(), 3u);

  ASSERT_TRUE(mc_delete_policy(state.config_dir, *state.policies, "b"));
  ASSERT_TRUE(mc_delete_policy(state.config_dir, *state.policies, "nothing"));
  EXPECT_EQ(load_policies(state.config_dir).size(), 2u);
}

// A save the file did not take changes nothing: memory keeps what the file holds, so that the
// next start brings back nothing the user did not see fail. The kill switch is the exception: on,
// it stops the automatic answers for this run even unsaved, and the top bar shows it in force.
TEST_F(DetectionTest, FailedSavesAreAnsweredAndChangeNothingInMemory) {
  auto policy = [](const std::string& id, const std::string& value) {
    Policy p;
    p.id = id;
    p.effect = Effect::deny;
    p.matcher.value = value;
    return p;
  };
  ASSERT_TRUE(mc_upsert_policy(state.config_dir, *state.policies, policy("p0", "rm")));
  ASSERT_TRUE(mc_set_auto_level(state.config_dir, state.settings, "human", "/p"));
  const AppSettings settings_before = state.settings.copy();
  const std::vector<Policy> policies_before = state.policies->copy();

  struct Case {
    const char* name;
    std::function<Status()> save;
  };
  const Case cases[] = {
      {"new rule", [&] { return mc_upsert_policy(state.config_dir, *state.policies, policy("p1", "dd")); }},
      {"changed rule", [&] { return mc_upsert_policy(state.config_dir, *state.policies, policy("p0", "mv")); }},
      {"deleted rule", [&] { return mc_delete_policy(state.config_dir, *state.policies, "p0"); }},
      {"global level", [&] { return mc_set_auto_level(state.config_dir, state.settings, "broad", std::nullopt); }},
      {"project level", [&] { return mc_set_auto_level(state.config_dir, state.settings, "broad", "/q"); }},
      {"project level removed", [&] { return mc_set_auto_level(state.config_dir, state.settings, "", "/p"); }},
  };
  const std::string full = os_error_text(ENOSPC);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_file_fault_for_tests(
        [](FileStep step, const std::filesystem::path&) { return step == FileStep::write ? ENOSPC : 0; });
    Status saved = c.save();
    set_file_fault_for_tests(nullptr);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), full);
    EXPECT_EQ(Json(state.settings.copy()), Json(settings_before));
    EXPECT_EQ(Json(state.policies->copy()), Json(policies_before));
    EXPECT_EQ(Json(load_settings(state.config_dir)), Json(settings_before));
    EXPECT_EQ(Json(load_policies(state.config_dir)), Json(policies_before));
  }
  EXPECT_TRUE(app.events_named("mc:queue").empty());

  set_file_fault_for_tests(
      [](FileStep step, const std::filesystem::path&) { return step == FileStep::write ? ENOSPC : 0; });
  Status on = mc_set_kill_switch(app, state, true);
  ASSERT_FALSE(on);
  EXPECT_TRUE(state.settings.copy().mc.kill_switch) << "the switch holds for this run";
  EXPECT_FALSE(load_settings(state.config_dir).mc.kill_switch);
  Status off = mc_set_kill_switch(app, state, false);
  set_file_fault_for_tests(nullptr);
  ASSERT_FALSE(off);
  EXPECT_TRUE(state.settings.copy().mc.kill_switch) << "turned off only once the file says off";
  auto queued = app.events_named("mc:queue");
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_TRUE(queued[0].payload["kill_switch"].get<bool>());
  EXPECT_TRUE(queued[1].payload["kill_switch"].get<bool>());
}

// The page's audit list shows what the file holds: an answer the file did not take is not sent
// as if it were kept.
TEST_F(DetectionTest, AnInjectionTheAuditFileDidNotTakeIsNotSent) {
  auto& input = attach_input("bare");
  testing::write_file_text(state.config_dir / "mc", "a file where the folder should be");
  ASSERT_TRUE(mc_inject(app, state, "bare", "2"));
  EXPECT_EQ(typed(input), "2");  // the keys were typed all the same
  EXPECT_TRUE(app.events_named("mc:audit").empty());
}

}  // namespace
}  // namespace varnolt

namespace varnolt {
namespace {

// The real program's screens, through the pass and the queue.
class RealScreensTest : public DetectionTest {
 protected:
  void show_real(const std::string& id, const std::string& name) {
    state.screens->register_screen(id, "claude", "/work/proj", 30, 100);
    state.versions.set(id, {true, kRecordedRelease});
    state.screens->feed(id, testing::read_file_text(std::filesystem::path(VARNOLT_SOURCE_DIR) /
                                                    "tests/fixtures/claude_real/2.1.348" / (name + ".30x100.bin")));
  }

  // At level human, a1 shows the real npm test menu and one pass queues it: its one item's id.
  std::string queue_npm_test_menu() {
    set_mc([](McSettings& mc) { mc.auto_level = "human"; });
    show_real("a1", "bash_npm_test");
    tick();
    auto queued = state.queue->list_sorted();
    EXPECT_EQ(queued.size(), 1u);
    return queued.empty() ? std::string() : queued[0].item_id;
  }
};

// A first prompt on releases that take it their own way (tests/fixtures/claude_first_prompt):
// 1.0.100 draws its input in a box; 2.1.0, still starting, reads the text and its Enter as a line
// break and leaves the text in its input. An Enter is taken only once the input no longer holds
// the text; until then it is typed again, at most three times in all, and then the prompt is left
// in the input for the user, the agent's record saying so.
class FirstPromptTest : public RealScreensTest {
 protected:
  void show_recorded(const std::string& id, const std::string& release, const std::string& name) {
    state.screens->remove(id);
    state.screens->register_screen(id, "claude", "/work/proj", 30, 100);
    state.versions.set(id, {true, release + " (Claude Code)"});
    state.screens->feed(
        id, testing::read_file_text(std::filesystem::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/claude_first_prompt" /
                                    release / (name + ".30x100.bin")));
  }
  bool pending(const std::string& id) {
    return state.pending_prompts->with([&](auto& prompts) { return prompts.count(id) == 1; });
  }
  Json last_record(const std::string& id) {
    Json out;
    for (const auto& e : app.events_named("agent:state"))
      if (e.payload["id"] == id) out = e.payload;
    return out;
  }
};

TEST_F(FirstPromptTest, IsSentOnEveryReleaseAndAnEnterLetGoIsTypedAgain) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  const struct {
    const char* release;
    const char* let_go;  // drawn after the Enter, the text still in the input
    const char* taken;
  } cases[] = {{"2.1.0", "enter_let_go", "enter_again"}, {"1.0.100", "input_typed", "enter_taken"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    const std::string id = c.release;
    auto& input = attach_input(id);
    show_recorded(id, c.release, "input");
    state.pending_prompts->with([&](auto& prompts) { prompts[id] = PendingPrompt{"fix the build", true}; });
    // The pass's clock runs behind the screens' (which stamp each feed with the real time), so that
    // every screen shown counts as drawn after the Enter before it; each step is 2.5 s later.
    std::chrono::milliseconds offset = -std::chrono::seconds(10);
    DetectionPorts ports;
    ports.now = [&] { return std::chrono::steady_clock::now() + offset; };
    pass(ports);
    EXPECT_EQ(typed(input), "fix the build");
    pass(ports);
    EXPECT_EQ(typed(input), "\r");

    show_recorded(id, c.release, c.let_go);
    offset += std::chrono::milliseconds(2500);
    pass(ports);
    EXPECT_EQ(typed(input), "\r") << "the input still holds the text: typed again";
    EXPECT_TRUE(pending(id));

    show_recorded(id, c.release, c.taken);
    offset += std::chrono::milliseconds(2500);
    pass(ports);
    EXPECT_EQ(typed(input), "");
    EXPECT_FALSE(pending(id)) << "taken";
    EXPECT_TRUE(last_record(id)["first_prompt"].is_null());
  }
}

TEST_F(FirstPromptTest, APromptStillInTheInputAfterItsLastEnterIsLeftThereAndTheRecordSaysSo) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  auto& input = attach_input("s");
  show_recorded("s", "2.1.0", "input");
  state.pending_prompts->with([&](auto& prompts) { prompts["s"] = PendingPrompt{"fix the build", true}; });
  const auto base = std::chrono::steady_clock::now();
  int waits = 0;
  DetectionPorts ports;
  ports.now = [&] { return base + waits * std::chrono::milliseconds(2500); };
  pass(ports);
  pass(ports);
  EXPECT_EQ(typed(input), "fix the build\r");
  show_recorded("s", "2.1.0", "enter_let_go");
  std::string enters;
  for (waits = 1; waits <= 5; ++waits) {
    pass(ports);
    enters += typed(input);
  }
  EXPECT_EQ(enters, "\r\r") << "three Enters in all";
  EXPECT_TRUE(pending("s")) << "kept, and never typed again";
  EXPECT_EQ(last_record("s")["first_prompt"], "left");
}

// A program quiet on a screen with no input the prompt may go to: its record says the prompt waits.
TEST_F(FirstPromptTest, APromptWithNoInputToGoToWaitsAndTheRecordSaysSo) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  auto& input = attach_input("a1");
  show("a1", kPlainScreen);
  state.pending_prompts->with([&](auto& prompts) { prompts["a1"] = PendingPrompt{"fix the build", true}; });
  tick();
  EXPECT_EQ(typed(input), "");
  EXPECT_EQ(last_record("a1")["first_prompt"], "waiting");
}

// A first prompt goes to the program's input prompt, never into the trust screen (whose Enter
// picks "No, exit") or the folder dialog, which make the agent wait for an answer.
TEST_F(RealScreensTest, AFirstPromptWaitsForTheInputPromptAndDialogsWaitForAnAnswer) {
  set_mc([](McSettings& mc) { mc.quiescence_ms = 0; });
  for (const char* dialog : {"trust_folder", "add_dir_dialog"}) {
    SCOPED_TRACE(dialog);
    state.agents->clear();
    app.clear();
    auto& input = attach_input(dialog);
    state.pending_prompts->with([&](auto& prompts) { prompts[dialog] = PendingPrompt{"fix the build", true}; });
    show_real(dialog, dialog);
    tick();
    tick();
    EXPECT_EQ(typed(input), "");
    std::string published;
    for (const auto& e : app.events_named("agent:state"))
      if (e.payload["id"] == dialog) published = e.payload["state"].get<std::string>();
    EXPECT_EQ(published, "waiting_input");
    EXPECT_TRUE(state.queue->list_sorted().empty());
    show_real(dialog, "idle_prompt");
    tick();  // the text at one pass, its Enter at the next
    EXPECT_EQ(typed(input), "fix the build\r");
  }
}

// A question to the user is queued as one (its record says so), never answered, and neither an
// approval nor a rejection from the queue types into it.
TEST_F(RealScreensTest, AQuestionIsQueuedForTheUserAndNotAnsweredFromTheQueue) {
  // Rejecting hard-deny commands on its own answers no question either.
  set_mc([](McSettings& mc) {
    mc.auto_level = "broad";
    mc.auto_deny_hard = true;
  });
  auto& input = attach_input("a1");
  show_real("a1", "ask_question");
  tick();
  EXPECT_EQ(typed(input), "");
  const std::string shown_as = app.events_named("agent:state").back().payload["state"];
  EXPECT_TRUE(shown_as == "waiting_input" || shown_as == "waiting_confirmation") << shown_as;
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(Json(items[0])["confirmation"]["question"].get<bool>());
  EXPECT_EQ(Json(items[0])["confirmation"]["dialog"], "question");
  for (auto kind : {ResolveAction::Kind::approve, ResolveAction::Kind::reject})
    EXPECT_EQ(mc_resolve(app, state, items[0].item_id, ResolveAction{kind, {}}).error(), kQuestionMenuText);
  EXPECT_EQ(typed(input), "");
  EXPECT_EQ(state.queue->list_sorted().size(), 1u);
}

// Leaving plan mode switches the session's mode: never approved automatically, but the user's own
// approval from the queue picks it, there being no one-time yes.
TEST_F(RealScreensTest, ThePlanModeExitIsTheUsersToApprove) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  auto& input = attach_input("a1");
  show_real("a1", "plan_exit");
  tick();
  EXPECT_EQ(typed(input), "");
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_FALSE(items[0].deny_flagged);
  ASSERT_TRUE(mc_resolve(app, state, items[0].item_id, ResolveAction{ResolveAction::Kind::approve, {}}));
  EXPECT_EQ(typed(input), "1");
}

// A menu taller than the screen (its top scrolled away, "↑ N more lines" under the choices) is
// never answered automatically, even at broad with hard-deny commands rejected; its choices are on
// screen, so the user's own approve or reject from the queue is typed.
TEST_F(RealScreensTest, ATallMenuIsTheUsersToAnswerFromTheQueue) {
  set_mc([](McSettings& mc) {
    mc.auto_level = "broad";
    mc.auto_deny_hard = true;
  });
  const struct {
    const char* screen;
    ResolveAction::Kind kind;
    const char* typed;
  } cases[] = {{"bash_tall", ResolveAction::Kind::approve, "1"},
               {"bash_tall_hidden_rm", ResolveAction::Kind::reject, "3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.screen);
    state.agents->clear();
    auto& input = attach_input(c.screen);
    show_real(c.screen, c.screen);
    tick();
    tick();
    EXPECT_EQ(typed(input), "");
    std::optional<QueueItem> item;
    for (const auto& i : state.queue->list_sorted())
      if (i.agent_id == c.screen) item = i;
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->deny_flagged);
    ASSERT_TRUE(mc_resolve(app, state, item->item_id, ResolveAction{c.kind, {}}));
    EXPECT_EQ(typed(input), c.typed);
  }
}

// A screen behind its program (output waiting in the terminal or read and not yet fed) gets no
// key, audit or handled mark: the next pass looks again, and types once the screen is current.
TEST_F(RealScreensTest, AScreenBehindItsProgramGetsNoKeyUntilItIsCurrent) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  show_real("a1", "bash_npm_test");
  auto& input = attach_input("a1");
  state.keys.output_waits = true;
  tick();
  pass();
  EXPECT_EQ(typed(input), "");
  EXPECT_TRUE(audit().empty());
  EXPECT_EQ(state.agents->handled_key("a1"), std::nullopt);
  EXPECT_TRUE(state.queue->list_sorted().empty());
  state.keys.output_waits = false;
  pass();
  EXPECT_EQ(typed(input), "1");
  ASSERT_EQ(audit().size(), 1u) << "audited as it is typed";
  EXPECT_EQ(audit()[0].source, "level:broad");
}

// The release the session's program told: a release the detector was checked against is answered
// at broad; one outside that range, or one the program never told, is queued for the user and its
// record says so; while the program is still being asked, no menu is judged.
// Every release is read by the table of its nearest recorded release: a newer release that draws
// the recorded dialog keeps its answer; an older one whose table draws it otherwise has it queued
// as a dialog never seen, named by its own release; a program that named no release gets none,
// and until it has answered nothing is judged.
TEST_F(RealScreensTest, EveryReleaseIsReadByItsNearestRecordedOne) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  const struct {
    const char* id;
    ProgramVersions::Lookup version;
    const char* typed;
    std::size_t queued;
    bool checked;
    const char* release;  // as the record and the card name it: the user's own, not a table's
  } cases[] = {
      {"recorded", {true, kRecordedRelease}, "1", 0, true, "2.1.348"},
      {"newer", {true, "2.1.351 (Claude Code)"}, "1", 0, true, "2.1.351"},
      {"older", {true, "0.2.9 (Claude Code)"}, "", 1, true, "0.2.9"},
      {"untold", {true, std::nullopt}, "", 1, false, ""},
      {"asking", {false, std::nullopt}, "", 0, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto& input = attach_input(c.id);
    show_real(c.id, "bash_npm_test");
    state.versions.set(c.id, c.version);
    tick();
    EXPECT_EQ(typed(input), c.typed);
    std::size_t queued = 0;
    for (const auto& item : state.queue->list_sorted())
      if (item.agent_id == c.id) {
        ++queued;
        EXPECT_EQ(item.confirmation.release_checked, c.checked);
        EXPECT_EQ(item.confirmation.release, c.release);
        EXPECT_FALSE(item.deny_flagged);
      }
    EXPECT_EQ(queued, c.queued);
    std::optional<Json> record;
    for (const auto& e : app.events_named("agent:state"))
      if (e.payload["id"] == c.id) record = e.payload;
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["release_checked"].get<bool>(), c.checked);
    EXPECT_EQ((*record)["confirmation"]["release_checked"].get<bool>(), c.checked);
    EXPECT_EQ((*record)["release"], c.release);
    EXPECT_EQ((*record)["confirmation"]["release"], c.release);
  }
  // Told at last: the waiting menu is judged.
  state.versions.set("asking", {true, kRecordedRelease});
  auto& asking = attach_input("asking");
  tick();
  EXPECT_EQ(typed(asking), "1");
}

// A question to the user waits on an answer: its agent is published as waiting for input, and
// the question goes to the queue at any level.
TEST_F(RealScreensTest, AQuestionWaitsOnAnAnswer) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  auto& input = attach_input("q1");
  show_real("q1", "ask_question");
  tick();
  EXPECT_EQ(typed(input), "");
  std::string published;
  for (const auto& e : app.events_named("agent:state"))
    if (e.payload["id"] == "q1") published = e.payload["state"].get<std::string>();
  EXPECT_EQ(published, "waiting_input");
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].confirmation.question);
}

// The user's key is followed as an automatic one: a menu the program did not take (still shown
// two seconds and two passes later) goes back to the queue, and the audit says so after the line
// of the key as it was typed.
TEST_F(RealScreensTest, AUserKeyThatWasNotTakenQueuesTheMenuAgain) {
  auto& input = attach_input("a1");
  const std::string item = queue_npm_test_menu();
  ASSERT_FALSE(item.empty());
  // The pass right after the answer runs on a clock of the answer's time, however long the
  // steps between take.
  const auto answered = std::chrono::steady_clock::now();
  ASSERT_TRUE(mc_resolve(app, state, item, ResolveAction{ResolveAction::Kind::approve, {}}));
  EXPECT_EQ(typed(input), "1");
  ASSERT_EQ(audit().size(), 1u);
  DetectionPorts at_once;
  at_once.now = [&] { return answered; };
  pass(at_once);
  EXPECT_TRUE(state.queue->list_sorted().empty()) << "the program is given the time to redraw";
  DetectionPorts later;
  later.now = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(3); };
  pass(later);
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].item_id, item);
  EXPECT_EQ(typed(input), "");
  auto entries = audit();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].source, "not-taken:human");
  EXPECT_EQ(entries[0].decision, "ask");
  EXPECT_EQ(entries[1].source, "human");
  EXPECT_EQ(entries[1].keystroke_sent, std::optional<std::string>("1"));
  AuditFilter by_user;
  by_user.source_kind = "human";
  EXPECT_EQ(mc_list_audit(state.config_dir, by_user).size(), 2u) << "both keys are the user's";
}

// The user's answer on a screen behind its program: nothing typed, audited or announced, and the
// item stays queued, the command's error saying why.
TEST_F(RealScreensTest, AnAnswerOnAScreenBehindItsProgramKeepsTheItem) {
  auto& input = attach_input("a1");
  const std::string item = queue_npm_test_menu();
  ASSERT_FALSE(item.empty());
  app.clear();
  state.keys.output_waits = true;
  EXPECT_EQ(mc_resolve(app, state, item, ResolveAction{ResolveAction::Kind::approve, {}}).error(), kOutputWaitsText);
  EXPECT_EQ(typed(input), "");
  EXPECT_TRUE(app.events().empty());
  EXPECT_TRUE(audit().empty());
  ASSERT_EQ(state.queue->list_sorted().size(), 1u);
  state.keys.output_waits = false;
  ASSERT_TRUE(mc_resolve(app, state, item, ResolveAction{ResolveAction::Kind::approve, {}}));
  EXPECT_EQ(typed(input), "1");
}

// At broad, the real npm test menu is answered with its one-time yes, audited as Bash(npm test)
// once the program took it; the real rm -rf menu is rejected with "No" when hard-deny commands are
// rejected, else queued and flagged.
TEST_F(RealScreensTest, BroadAnswersTheBenignMenuAndNeverTheHardDenyOne) {
  set_mc([](McSettings& mc) { mc.auto_level = "broad"; });
  auto& input = attach_input("a1");
  show_real("a1", "bash_npm_test");
  tick();
  EXPECT_EQ(typed(input), "1");
  ASSERT_EQ(audit().size(), 1u);
  show_real("a1", "idle_after_turn");
  tick();
  ASSERT_EQ(audit().size(), 1u);
  EXPECT_EQ(audit()[0].action_summary, "Bash(npm test)");
  EXPECT_EQ(audit()[0].decision, "allow");

  show_real("a1", "bash_rm_rf_build");
  tick();
  EXPECT_EQ(typed(input), "");
  auto items = state.queue->list_sorted();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_TRUE(items[0].deny_flagged);
  EXPECT_EQ(items[0].confirmation.action_summary, "Bash(rm -rf build)");

  set_mc([](McSettings& mc) { mc.auto_deny_hard = true; });
  show_real("a2", "bash_rm_rf_build");
  auto& other = attach_input("a2");
  tick();
  EXPECT_EQ(typed(other), "4");
}

}  // namespace
}  // namespace varnolt
