// Speed of the supervision core: the detector on a 200x50 screen with and without a menu, and the
// automatic decision with 10, 100 and 1,000 policies of mixed matchers. Each figure is printed
// beside the same run's time of one precompiled RE2 search over the same text, the reference.
#include <re2/re2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "mission/decide.hpp"
#include "mission/detect.hpp"
#include "time_per_call.hpp"

namespace {

using namespace varnolt;
using bench::time_per_call;

// Builds its inputs in memory, then times calls on them and prints a row per case. The same
// synthetic screen goes to the detector as lines and to the reference search as one joined string.
// The prompt detected on the menu screen is then given an npm action and put through policy lists
// of growing length, built so that the final entry decides. Lists and screens are made outside the
// timed lambdas. Each lambda stores its result in this volatile, so that the optimizer can't drop
// the measured work.
volatile std::size_t sink;

std::vector<std::string> screen(bool with_menu) {
  std::vector<std::string> lines;
  const std::string words = "● Reading src/app/commands.cpp and updating the dispatcher table with new entries ";
  for (int r = 0; r < 50; ++r) {
    // The 200 counts bytes, not characters. The phrase takes 84 bytes with its three-byte bullet,
    // so the third copy is cut after 32 bytes, in ASCII text, and no character is split.
    std::string line;
    while (line.size() < 200) line += words;
    lines.push_back(line.substr(0, 200));
  }
  if (with_menu) {
    const std::vector<std::string> inner = {"Bash command",
                                            "",
                                            "  git push origin feature/speed",
                                            "  Push the branch to the remote",
                                            "",
                                            "Do you want to proceed?",
                                            "❯ 1. Yes",
                                            "  2. Yes, and don't ask again for git push commands in /work/app",
                                            "  3. No, and tell Claude what to do differently (esc)"};
    std::vector<std::string> menu;
    std::string edge;
    for (int i = 0; i < 198; ++i) edge += "─";
    menu.push_back("╭" + edge + "╮");
    // Padding brings each text to 196 bytes, and the min keeps the unsigned subtraction from
    // wrapping on a longer one.
    for (const auto& text : inner)
      menu.push_back("│ " + text + std::string(196 - std::min<std::size_t>(196, text.size()), ' ') + " │");
    menu.push_back("╰" + edge + "╯");
    // The box replaces the bottom rows instead of adding any: nine inner rows and two edges cover
    // rows 39 to 49, so the screen stays at 50.
    std::copy(menu.begin(), menu.end(), lines.end() - static_cast<std::ptrdiff_t>(menu.size()));
  }
  return lines;
}

// Returns n + 1 policies. Effect, matcher, scope and provider cycle with periods 3, 5, 4 and 7,
// which share no factor, so their combinations vary: number 9 is a deny by signature kind, limited
// to the project and to claude.
std::vector<Policy> policies(std::size_t n) {
  std::vector<Policy> out;
  for (std::size_t i = 0; i < n; ++i) {
    Policy p;
    p.id = "p" + std::to_string(i);
    p.effect = i % 3 == 0 ? Effect::deny : Effect::allow;
    const std::string tag = std::to_string(i);
    switch (i % 5) {
      case 0:
        p.matcher = {MatcherType::action_exact, "Bash(npm run task" + tag + ")", ChoiceKind::approve};
        break;
      case 1:
        p.matcher = {MatcherType::action_prefix, "Bash(cargo " + tag, ChoiceKind::approve};
        break;
      case 2:
        // The word boundary keeps target2 from matching target27.
        p.matcher = {MatcherType::command_regex, "^Bash\\(make target" + tag + "\\b", ChoiceKind::approve};
        break;
      case 3:
        p.matcher = {MatcherType::path_glob, "Edit(src/*/file" + tag + ".rs)", ChoiceKind::approve};
        break;
      case 4:
        p.matcher = {MatcherType::signature_kind, "", ChoiceKind::other};
        break;
    }
    if (i % 4 == 1) p.scope = Scope::project("/work/app");
    if (i % 7 == 2) p.provider = "claude";
    out.push_back(std::move(p));
  }
  // The one that decides, last, so that every other policy is tested first.
  Policy last;
  last.id = "allow-last";
  last.effect = Effect::allow;
  // Matches the summary "Bash(npm install lodash)", which the exact "npm run task" entries don't.
  last.matcher = {MatcherType::action_prefix, "Bash(npm ", ChoiceKind::approve};
  out.push_back(last);
  return out;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

int main() {
  const ClaudePromptDetector detector;
  const RE2 reference("Do you want to proceed\\?");
  std::printf("%-44s %12s %14s %8s %10s\n", "measure", "per call", "reference", "ratio", "goal");

  for (bool with_menu : {false, true}) {
    auto lines = screen(with_menu);
    // 50 rows of 200 bytes and their newlines give 10,050 bytes without the menu.
    const std::string text = joined(lines);
    // Times are in nanoseconds: dividing by 1000 prints microseconds, and the limit of 10000 is 10
    // us.
    double detect = time_per_call([&] { sink = detector.detect(lines).prompt.has_value(); });
    double ref = time_per_call([&] { sink = RE2::PartialMatch(text, reference); });
    std::printf("%-44s %9.2f us %11.2f us %8.2f %10s\n",
                with_menu ? "detect 200x50 screen, menu" : "detect 200x50 screen, no menu", detect / 1000, ref / 1000,
                detect / ref, detect < 10000 ? "< 10 us ok" : "< 10 us MISSED");
  }

  // Relies on the detector finding a prompt in the menu screen. Fields not assigned below keep
  // what it found there.
  DetectedPrompt prompt = *detector.detect(screen(true)).prompt;
  prompt.dialog = DialogKind::permission;
  prompt.tool = "Bash";
  prompt.command = "npm install lodash";
  prompt.action_summary = "Bash(npm install lodash)";  // no hard-deny hit in the summary
  prompt.release_checked = true;
  prompt.context_above = "Bash command npm install lodash Install the dependency";
  prompt.menu_lines = {"Bash command",
                       "npm install lodash",
                       "Install the dependency",
                       "Do you want to proceed?",
                       "1. Yes",
                       "2. Yes, and don't ask again for npm commands in /work/app",
                       "3. No"};
  const RE2 summary_reference("^Bash\\(make target999\\b");
  for (std::size_t n : {10u, 100u, 1000u}) {
    auto list = policies(n);
    auto warm = decide_auto(prompt, "claude", "/work/app", false, false, AutoLevel::Allowlist, list);
    // Confirms that the last policy decided, since otherwise the timing would stand for another
    // path. A mismatch is only printed and the run goes on.
    if (warm.reason != "rule:allow-last") std::printf("unexpected decision %s\n", warm.reason.c_str());
    double decide = time_per_call([&] {
      sink = decide_auto(prompt, "claude", "/work/app", false, false, AutoLevel::Allowlist, list).keys.size();
    });
    double ref = time_per_call([&] { sink = RE2::PartialMatch(prompt.action_summary, summary_reference); });
    char name[64];
    std::snprintf(name, sizeof name, "decide_auto, %zu policies", n);
    std::printf("%-44s %9.2f us %11.3f us %8.1f %10s\n", name, decide / 1000, ref / 1000, decide / ref,
                n == 1000 ? (decide < 1e6 ? "< 1 ms ok" : "< 1 ms MISSED") : "");
  }
  return 0;
}
