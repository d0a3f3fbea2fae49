// Speed of the detection pass over real screens: 1 to 64 agents at 80x24 and 200x50, with and
// without a confirmation menu (half of them boxed, half in the real program's layout of today), with 0, 50 and 500
// policies. Printed per row: the pass once every menu is handled (the steady state), the pass that decides and queues
// every menu afresh, the longest hold of the screens lock, and beside them the same run's time of reading every
// screen's lines alone, the reference, and of the detector alone on lines already read. Then a
// reader's feed latency while passes run back to back. Last, the pass over 100 to 2,000 working
// agents whose spinners their reader threads keep redrawing, its time per agent beside the same
// run's time per agent at 100, the reference of a pass that grows as the agents do.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/state.hpp"
#include "mission/detect.hpp"
#include "mission/detection.hpp"
#include "port/app_handle.hpp"

namespace {

using namespace varnolt;
using Clock = std::chrono::steady_clock;

// A host that counts what the pass sends and keeps nothing.
class CountingHandle final : public AppHandle {
 public:
  void emit(std::string_view, const Json& payload) override { bytes += to_compact_json(payload).size(); }
  void emit_bounded(std::string_view e, const Json& p) override { emit(e, p); }
  void on_main_thread(std::function<void()> task) override { task(); }
  void notify(const std::string&, const std::string&) override {}
  Clipboard& clipboard() override { return clip; }
  std::size_t bytes = 0;
  NoClipboard clip;
};

struct Size {
  int rows, cols;
};

std::string colour_line(int n, int cols) {
  std::string text =
      "● Reading src/app/commands.cpp and updating the dispatcher table, step " + std::to_string(n) + " ";
  while (static_cast<int>(text.size()) < cols + 40) text += "and more words ";
  // Keep it inside the row (the text is ASCII past the first character).
  text = text.substr(0, static_cast<std::size_t>(cols - 2));
  return "\x1b[38;5;" + std::to_string(100 + n % 100) + "m" + text + "\x1b[0m\r\n";
}

// Today's layout of the real program: a solid rule across, the title, the description, the
// command between dashed rules (with its " │ " gutter over several lines), the question, the
// choices and the hint.
std::string real_layout_menu(int cols, int agent) {
  std::string solid, dashed;
  for (int i = 0; i < cols; ++i) solid += "─", dashed += "╌";
  std::string out =
      "\x1b[38;5;244m" + solid + "\x1b[39m\r\n \x1b[1mBash command\x1b[22m\r\n Run one shard of the tests\r\n\r\n";
  out += "\x1b[38;5;244m" + dashed + "\x1b[39m\r\n";
  out += " │ cd packages/app && \\\r\n │ npm run test -- --shard " + std::to_string(agent) + "\r\n";
  out += "\x1b[38;5;244m" + dashed + "\x1b[39m\r\n\r\n Do you want to proceed?\r\n \x1b[36m❯ 1. Yes\x1b[39m\r\n";
  out += "   2. Yes, and don’t ask again for: npm run test *\r\n";
  out += "   3. Yes, and switch to auto mode · auto mode handles these prompts for you\r\n   4. No\r\n\r\n";
  out += " \x1b[2mtab to amend · esc to cancel\x1b[22m";
  return out;
}

std::string framed_menu(int cols, int agent) {
  if (agent % 2 == 1) return real_layout_menu(cols, agent);
  const int width = std::min(cols, 120) - 2;
  auto row = [&](const std::string& text, int visible) {
    return "\x1b[38;5;244m│\x1b[39m " + text + "\x1b[" + std::to_string(width - 3 - visible) +
           "C\x1b[38;5;244m│\x1b[39m\r\n";
  };
  auto plain = [&](const std::string& t) { return row(t, static_cast<int>(t.size())); };
  std::string edge;
  for (int i = 0; i < width - 2; ++i) edge += "─";
  std::string command = "  npm run test -- --shard " + std::to_string(agent);
  std::string out = "\x1b[38;5;244m╭" + edge + "╮\x1b[39m\r\n";
  out += row("\x1b[1mBash command\x1b[22m", 12) + plain("") + plain(command) + plain("  Run one shard of the tests") +
         plain("");
  out += plain("Do you want to proceed?") + row("\x1b[36m❯ 1. Yes\x1b[39m", 8 + 2) +
         plain("  2. Yes, and don't ask again");
  out += plain("  3. No, and tell Claude what to do differently (esc)");
  out += "\x1b[38;5;244m╰" + edge + "╯\x1b[39m\r\n";
  return out;
}

std::vector<Policy> make_policies(int n) {
  std::vector<Policy> out;
  for (int i = 0; i < n; ++i) {
    Policy p;
    p.id = "p" + std::to_string(i);
    p.effect = i % 3 == 0 ? Effect::deny : Effect::allow;
    p.scope = i % 2 ? Scope::global() : Scope::project("/work/other");
    switch (i % 4) {
      case 0:
        p.matcher = {MatcherType::action_prefix, "Bash(cargo " + std::to_string(i), ChoiceKind::approve};
        break;
      case 1:
        p.matcher = {MatcherType::action_exact, "Bash(make " + std::to_string(i) + ")", ChoiceKind::approve};
        break;
      case 2:
        p.matcher = {MatcherType::command_regex, "terraform\\s+apply\\s+" + std::to_string(i), ChoiceKind::approve};
        break;
      default:
        p.matcher = {MatcherType::path_glob, "deploy-" + std::to_string(i) + "-*.sh", ChoiceKind::approve};
        break;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::string id_of(int i) { return "agent-" + std::to_string(i); }

// A fresh state with n claude screens, each filled with coloured output and, when asked, a menu
// at its bottom.
std::unique_ptr<AppState> make_state(int agents, Size size, bool menus, int policies) {
  auto state = std::make_unique<AppState>();
  state->settings.with([](AppSettings& s) {
    s.mc.auto_level = "allowlist";
    s.mc.notify_os = false;
    s.mc.quiescence_ms = 800;
  });
  state->policies->with([&](std::vector<Policy>& list) { list = make_policies(policies); });
  for (int a = 0; a < agents; ++a) {
    const std::string id = id_of(a);
    state->screens->register_screen(id, "claude", "/work/app", static_cast<std::uint16_t>(size.rows),
                                    static_cast<std::uint16_t>(size.cols));
    std::string bytes;
    for (int l = 0; l < size.rows * 2; ++l) bytes += colour_line(l + a, size.cols);
    if (menus) bytes += framed_menu(size.cols, a);
    state->screens->feed(id, bytes);
  }
  return state;
}

// Microseconds per run of fn: the median of enough runs to fill about 40 ms (at least 7).
template <class Fn, class Before>
double median_us(Fn&& fn, Before&& before) {
  std::vector<double> runs;
  auto begin = Clock::now();
  while (runs.size() < 7 || (Clock::now() - begin < std::chrono::milliseconds(40) && runs.size() < 2000)) {
    before();
    auto t0 = Clock::now();
    fn();
    runs.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
  return runs[runs.size() / 2];
}

volatile std::size_t sink;

// The longest single lines() call: the longest time one operation of the pass holds the lock.
double longest_lock_hold_us(AppState& state, int agents) {
  double longest = 0;
  for (int round = 0; round < 5; ++round)
    for (int a = 0; a < agents; ++a) {
      auto t0 = Clock::now();
      sink = state.screens->lines(id_of(a)).size();
      longest = std::max(longest, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
  return longest;
}

void pass_table() {
  std::printf("%-7s %-8s %-6s %-9s %12s %12s %12s %12s %10s %10s\n", "agents", "screen", "menus", "policies", "pass_us",
              "fresh_us", "lines_us", "pass/lines", "lock_us", "detect_us");
  for (Size size : {Size{24, 80}, Size{50, 200}})
    for (int agents : {1, 16, 50, 64})
      for (bool menus : {false, true})
        for (int policies : {0, 50, 500}) {
          if (!menus && policies != 0) continue;  // without a menu no policy is read
          auto state = make_state(agents, size, menus, policies);
          CountingHandle app;
          detection_tick(app, *state);  // the first two passes queue every menu
          detection_tick(app, *state);
          double pass = median_us([&] { detection_tick(app, *state); }, [] {});
          double fresh = menus ? median_us([&] { detection_tick(app, *state); },
                                           [&] {
                                             state->queue->clear();
                                             for (int a = 0; a < agents; ++a)
                                               state->agents->clear_handled_key(id_of(a));
                                           })
                               : 0;
          double lines = median_us(
              [&] {
                for (int a = 0; a < agents; ++a) sink = state->screens->lines(id_of(a)).size();
              },
              [] {});
          double lock = longest_lock_hold_us(*state, agents);
          std::vector<std::vector<std::string>> read;
          read.reserve(static_cast<std::size_t>(agents));
          for (int a = 0; a < agents; ++a) read.push_back(state->screens->lines(id_of(a)));
          double detect = median_us(
              [&] {
                for (const auto& lines : read)
                  sink = static_cast<std::size_t>(detector_for_provider("claude").detect(lines).prompt.has_value());
              },
              [] {});
          char screen[16];
          std::snprintf(screen, sizeof screen, "%dx%d", size.cols, size.rows);
          std::printf("%-7d %-8s %-6s %-9d %12.1f %12.1f %12.1f %12.2f %10.1f %10.1f\n", agents, screen,
                      menus ? "yes" : "no", policies, pass, fresh, lines, pass / lines, lock, detect);
        }
}

// The pass when some screens changed since the last one (their first row rewritten before each
// pass, the menus left in place), beside the same run's time of reading every screen's lines.
void changed_screens_table() {
  constexpr int kAgents = 50;
  std::printf("\npass over %d agents at 200x50 (menus handled, 50 policies) when some screens changed, us\n", kAgents);
  std::printf("%-9s %12s %12s %12s %10s\n", "changed", "pass_us", "lines_us", "pass/lines", "goal");
  for (int changed : {kAgents, 5, 0}) {
    auto state = make_state(kAgents, {50, 200}, true, 50);
    CountingHandle app;
    detection_tick(app, *state);
    detection_tick(app, *state);
    int step = 0;
    double pass = median_us([&] { detection_tick(app, *state); },
                            [&] {
                              ++step;
                              for (int a = 0; a < changed; ++a)
                                state->screens->feed(id_of(a),
                                                     "\x1b"
                                                     "7\x1b[1;1H\u25CF step " +
                                                         std::to_string(step) +
                                                         "\x1b"
                                                         "8");
                            });
    double lines = median_us(
        [&] {
          for (int a = 0; a < kAgents; ++a) sink = state->screens->lines(id_of(a)).size();
        },
        [] {});
    const char* goal = changed == kAgents ? (pass < 1000 ? "< 1000 ok" : "< 1000 MISSED")
                       : changed == 5     ? (pass < 300 ? "< 300 ok" : "< 300 MISSED")
                                          : "";
    std::printf("%-9d %12.1f %12.1f %12.2f %10s\n", changed, pass, lines, pass / lines, goal);
  }
}

// A working claude screen at 120x40: output above, the spinner's activity line, the input box.
std::string working_screen(int agent) {
  std::string out;
  for (int l = 0; l < 30; ++l) out += colour_line(l + agent, 120);
  out += "\r\n\x1b[38;5;174m✻\x1b[39m Compiling… (3s · ↑ 1.2k tokens · esc to interrupt)\r\n\r\n";
  std::string edge;
  for (int i = 0; i < 118; ++i) edge += "─";
  out += "╭" + edge + "╮\r\n│ > " + std::string(114, ' ') + " │\r\n╰" + edge + "╯\r\n";
  out += "  ? for shortcuts";
  return out;
}

// What the program redraws every 100 ms while it works: the spinner's row and, below it, the
// input box and the hint (about 1 KB, colours included).
std::string spinner_redraw(int step) {
  static constexpr const char* kSpinner[] = {"✻", "✽", "✢", "·"};
  std::string edge;
  for (int i = 0; i < 118; ++i) edge += "─";
  std::string out = std::string(
                        "\x1b"
                        "7\x1b[32;1H\x1b[38;5;174m") +
                    kSpinner[step % 4] + "\x1b[39m Compiling… (" + std::to_string(step) +
                    "s · ↑ 1.2k tokens · esc to interrupt)\x1b[K\r\n\x1b[K\r\n";
  out += "\x1b[38;5;244m╭" + edge + "╮\r\n│\x1b[39m > " + std::string(114, ' ') + "\x1b[38;5;244m │\r\n╰" + edge +
         "╯\x1b[39m\r\n";
  out +=
      "\x1b[2m  ? for shortcuts\x1b[22m\x1b[K\x1b"
      "8";
  return out;
}

// Pass times over `agents` working claude screens (120x40) whose spinners are redrawn every
// 100 ms by one reader thread each, as in the program, while passes run at their 200 ms period:
// the median and the worst of 11 passes, ms.
struct PassTimes {
  double median_ms, worst_ms;
};
PassTimes pass_under_readers(int agents) {
  auto state = std::make_unique<AppState>();
  state->settings.with([](AppSettings& s) {
    s.mc.auto_level = "allowlist";
    s.mc.notify_os = false;
  });
  for (int a = 0; a < agents; ++a) {
    state->screens->register_screen(id_of(a), "claude", "/work/project-" + std::to_string(a % 8), 40, 120);
    state->screens->feed(id_of(a), working_screen(a));
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> readers;
  readers.reserve(static_cast<std::size_t>(agents));
  for (int a = 0; a < agents; ++a)
    readers.emplace_back([&, a] {
      // Spread over the period, as independent programs are.
      std::this_thread::sleep_for(std::chrono::microseconds(100000LL * a / agents));
      for (int step = 0; !stop; ++step) {
        state->screens->feed(id_of(a), spinner_redraw(step));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    });
  CountingHandle app;
  detection_tick(app, *state);
  std::vector<double> runs;
  while (runs.size() < 11) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto t0 = Clock::now();
    detection_tick(app, *state);
    runs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  stop = true;
  for (auto& t : readers) t.join();
  std::sort(runs.begin(), runs.end());
  return {runs[runs.size() / 2], runs.back()};
}

// The pass as the agents grow, each agent's spinner redrawn by its reader meanwhile: its time
// per agent at each count beside the per-agent time at 100, the reference of linear growth.
void scaling_table() {
  std::printf("\npass over working claude screens at 120x40, each redrawn every 100 ms by its reader thread\n");
  std::printf("%-7s %12s %12s %14s %16s %14s\n", "agents", "pass_ms", "worst_ms", "per_agent_us", "per_agent/@100",
              "goal");
  double at100 = 0;
  for (int agents : {100, 250, 500, 1000, 2000}) {
    PassTimes pass = pass_under_readers(agents);
    double per_agent = pass.median_ms * 1000 / agents;
    if (agents == 100) at100 = per_agent;
    const double ratio = per_agent / at100;
    const char* goal = agents == 1000   ? (pass.median_ms <= 20 ? "<= 20 ms ok" : "<= 20 ms MISSED")
                       : agents == 2000 ? (ratio <= 1.5 ? "<= 1.5x ok" : "<= 1.5x MISSED")
                                        : "";
    std::printf("%-7d %12.2f %12.2f %14.2f %16.2f %14s\n", agents, pass.median_ms, pass.worst_ms, per_agent, ratio,
                goal);
  }
}

struct Latency {
  double p50, p99, max;
};

enum class Passes { none, periodic, back_to_back };

// A reader feeding one screen 4 KiB at a time, each call timed, while passes run on another
// thread: none, at the real period (200 ms pause), or back to back (the worst case).
Latency feed_latency(AppState& state, Passes passes) {
  std::atomic<bool> stop{false};
  std::thread passer;
  if (passes != Passes::none)
    passer = std::thread([&] {
      CountingHandle app;
      while (!stop) {
        detection_tick(app, state);
        if (passes == Passes::periodic)
          for (int i = 0; i < 20 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
  std::string chunk;
  for (int l = 0; chunk.size() < 4096; ++l) chunk += colour_line(l, 200);
  std::vector<double> calls;
  auto begin = Clock::now();
  const auto span = std::chrono::milliseconds(passes == Passes::periodic ? 1000 : 300);
  while (Clock::now() - begin < span) {
    auto t0 = Clock::now();
    state.screens->feed(id_of(0), chunk);
    calls.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  stop = true;
  if (passer.joinable()) passer.join();
  std::sort(calls.begin(), calls.end());
  return {calls[calls.size() / 2], calls[calls.size() * 99 / 100], calls.back()};
}

void latency_table() {
  std::printf("\nreader feed of 4 KiB into one screen while passes run, microseconds\n");
  std::printf("%-7s %-8s %-18s %10s %10s %10s\n", "agents", "screen", "passes", "p50", "p99", "max");
  for (int agents : {16, 50, 64}) {
    auto state = make_state(agents, {50, 200}, true, 50);
    for (Passes passes : {Passes::none, Passes::periodic, Passes::back_to_back}) {
      Latency l = feed_latency(*state, passes);
      const char* name = passes == Passes::none       ? "none (reference)"
                         : passes == Passes::periodic ? "every 200 ms"
                                                      : "back to back";
      std::printf("%-7d %-8s %-18s %10.1f %10.1f %10.1f\n", agents, "200x50", name, l.p50, l.p99, l.max);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // "scaling" alone: the growth table only (what a profile of the pass runs).
  if (argc > 1 && std::string(argv[1]) == "scaling") {
    scaling_table();
    return 0;
  }
  pass_table();
  changed_screens_table();
  latency_table();
  scaling_table();
  std::printf(
      "\ngoals: 50 agents at 200x50 under 1000 us per pass when all change, under 300 us when 5 do;"
      " a reader's 4 KiB feed p99 under 200 us while passes run back to back;\n"
      "       1,000 changed agents under 20 ms per pass, and at 2,000 at most 1.5x the time per agent at 100\n");
  return 0;
}
