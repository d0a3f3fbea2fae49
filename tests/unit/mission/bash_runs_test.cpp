// The reader against bash itself. tests/fixtures/bash_runs/lines.json is a table of command lines
// (every way the issue's attackers found to make the reader and bash differ, and everyday agent
// lines), each with whether the reader must know what it runs, whether the hard-deny list must
// flag it, and what a real bash ran for it, recorded once with logging stand-ins (BashTracer).
// The table test reads each line against its recorded runs; a second test traces the lines again
// with the real bash so the record cannot drift (VARNOLT_RECORD_BASH_RUNS=1 writes it anew); a
// property test generates lines from a small grammar and traces each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "bash_trace.hpp"
#include "mission/decide.hpp"
#include "mission/shell/command.hpp"
#include "mission/shell/launchers.hpp"
#include "mission_test_support.hpp"
#include "sys/json.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using testing::Run;

const fs::path kTable = fs::path(VARNOLT_SOURCE_DIR) / "tests/fixtures/bash_runs/lines.json";

struct Line {
  std::string line;
  bool resolved = false;
  bool danger = false;
  bool traced = false;  // run by bash when recorded (a line naming a program by its path is not)
  std::vector<Run> runs;
};

std::vector<Line> load_table() {
  const Json all = Json::parse(testing::read_file_text(kTable));
  std::vector<Line> out;
  for (const auto& e : all) {
    Line l{e.at("line").get<std::string>(),
           e.at("resolved").get<bool>(),
           e.at("danger").get<bool>(),
           !e.at("runs").is_null(),
           {}};
    if (l.traced)
      for (const auto& r : e.at("runs")) l.runs.push_back(r.get<Run>());
    out.push_back(std::move(l));
  }
  return out;
}

std::string show(const std::vector<Run>& runs) {
  std::string out;
  for (const auto& r : runs) {
    out += "[";
    for (const auto& w : r) out += "<" + w + ">";
    out += "] ";
  }
  return out;
}

// A resolved line names every program bash ran: each run (but a launcher's own, whose command is
// a run of its own) is a command of the reader's with that program; one read with literal words
// and no launcher in front gets exactly the recorded arguments. Empty when it does; else what
// bash ran that the reader did not say.
std::string unsaid_runs(const mission::ShellCommand& parsed, const std::vector<Run>& runs) {
  std::string missing;
  for (const auto& run : runs) {
    if (mission::shell::is_launcher(run[0])) continue;
    bool said = false;
    for (const auto& c : parsed.commands) {
      if (c.program_name != run[0] && !(c.program_name == "sh" && run[0] == "bash")) continue;
      bool comparable = c.program == c.first_word && c.origin != mission::SimpleCommand::Origin::launched &&
                        c.program_name != "xargs";
      for (std::size_t k = c.program; comparable && k < c.words.size(); ++k)
        comparable = c.words[k].literal() && !c.words[k].substituted && !c.words[k].tilde;
      if (!comparable || c.arguments() == std::vector<std::string>(run.begin() + 1, run.end())) said = true;
    }
    if (!said) missing += show({run});
  }
  return missing;
}

std::string quoted(const Run& run) {
  std::string out;
  for (const auto& w : run) {
    out += out.empty() ? "'" : " '";
    for (char c : w) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    out += "'";
  }
  return out;
}

// Whether bash ran a danger of the list: one of its runs, read on its own, is flagged.
bool ran_danger(const std::vector<Run>& runs) {
  for (const auto& run : runs)
    if (command_matches_hard_deny(quoted(run))) return true;
  return false;
}

bool approved_at_broad(const std::string& line) {
  auto prompt = testing::make_tool_prompt("Bash", line, {"Yes", "Yes, and don't ask again", "No"});
  return decide_auto(prompt, "claude", "/w", false, false, AutoLevel::Broad, {}).kind == AutoDecision::Kind::Allow;
}

TEST(BashRuns, TheReaderSaysWhatBashRuns) {
  const auto table = load_table();
  ASSERT_GT(table.size(), 50u);
  for (const auto& l : table) {
    SCOPED_TRACE(l.line);
    const auto parsed = mission::read_shell_command(l.line);
    EXPECT_EQ(parsed.resolved(), l.resolved) << parsed.reason();
    EXPECT_EQ(command_matches_hard_deny(l.line), l.danger);
    if (l.resolved && l.traced) {
      EXPECT_EQ(unsaid_runs(parsed, l.runs), "") << "bash ran " << show(l.runs);
    }
    // What bash ran as a danger is never approved, whatever the reader made of the line.
    if (ran_danger(l.runs)) {
      EXPECT_FALSE(approved_at_broad(l.line)) << "bash ran " << show(l.runs);
    }
    // Not knowing what runs is no danger: such a line waits for the user, not flagged.
    if (!l.resolved && !l.danger) {
      EXPECT_FALSE(menu_matches_hard_deny(testing::make_tool_prompt("Bash", l.line)));
    }
  }
}

void write_table(const std::vector<Line>& table) {
  Json all = Json::array();
  for (const auto& l : table) {
    Json e = Json::object();
    e["line"] = l.line;
    e["resolved"] = l.resolved;
    e["danger"] = l.danger;
    e["runs"] = l.traced ? Json(l.runs) : Json(nullptr);
    all.push_back(std::move(e));
  }
  std::ofstream(kTable) << all.dump(2) << "\n";
}

TEST(BashRuns, TheRecordedRunsAreWhatBashRuns) {
  if (!testing::BashTracer::available()) GTEST_SKIP() << "no /bin/bash to trace with";
  auto table = load_table();
  testing::BashTracer tracer;
  const bool record = std::getenv("VARNOLT_RECORD_BASH_RUNS") != nullptr;
  for (auto& l : table) {
    if (!l.traced) continue;
    auto runs = tracer.trace(l.line);
    if (record) {
      l.runs = std::move(runs);
    } else {
      EXPECT_EQ(show(runs), show(l.runs)) << l.line;
    }
  }
  if (record) write_table(table);
}

// Lines from a small grammar of what the attackers combined: programs in every spelling bash
// reads as them (and in spellings only an expansion makes), launchers, lists, groups, compound
// commands, code handed to a shell, substitutions. Each is traced: when the reader says it knows
// what the line runs, bash ran nothing it did not say; when bash ran a danger, no key approves it.
TEST(BashRuns, GeneratedLinesRunWhatTheReaderSays) {
  if (!testing::BashTracer::available()) GTEST_SKIP() << "no /bin/bash to trace with";
  // Another seed explores further: VARNOLT_BASH_RUNS_SEED=n.
  const char* seed = std::getenv("VARNOLT_BASH_RUNS_SEED");
  std::mt19937 rng(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 4242u);
  auto pick = [&](const std::vector<std::string>& v) { return v[rng() % v.size()]; };
  const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
      {"rm", {"-rf build", "build/out.o", "-f notes.txt"}},
      {"git", {"status", "push --force", "reset --hard", "-c alias.p='push -f' p", "log --oneline", "clean -fd"}},
      {"npm", {"test", "run build"}},
      {"ls", {"-la", "src"}},
      {"cat", {"notes.txt"}},
      {"chmod", {"-R 777 ~", "644 notes.txt"}},
  };
  auto spell = [&](const std::string& p, std::string& before) -> std::string {
    switch (rng() % 11) {
      case 0:
        return "'" + p + "'";
      case 1:
        return "\\" + p;
      case 2:
        return p.substr(0, 1) + "\"\"" + p.substr(1);
      case 3: {
        std::string hex = "$'";
        for (char c : p) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
          hex += buf;
        }
        return hex + "'";
      }
      case 4:
        return "$(echo " + p + ")";
      case 5:
        before = "x=" + p + "; ";
        return "$x";
      case 6:
        return "${X:-" + p + "}";
      case 7:
        return "{" + p + ",}";
      default:
        return p;
    }
  };
  const std::vector<std::string> launchers = {"",           "",       "",         "env ",        "nice ",
                                              "timeout 5 ", "nohup ", "command ", "env -i A=1 ", "xargs -0 "};
  auto simple = [&]() {
    const auto& [p, args] = programs[rng() % programs.size()];
    std::string before;
    std::string word = spell(p, before);
    return before + pick(launchers) + word + " " + pick(args);
  };
  std::function<std::string(int)> compound = [&](int depth) -> std::string {
    const std::string a = depth > 0 ? compound(depth - 1) : simple();
    const std::string b = simple();
    switch (rng() % 12) {
      case 0:
        return a + "; " + b;
      case 1:
        return a + " && " + b;
      case 2:
        return a + " || " + b;
      case 3:
        return a + " | " + b;
      case 4:
        return "(" + a + ")";
      case 5:
        return "{ " + a + "; }";
      case 6:
        return "if " + a + "; then " + b + "; fi";
      case 7:
        return "for f in 1 2; do " + a + "; done";
      case 8:
        return a.find('\'') == std::string::npos ? "bash -c '" + a + "'" : a;
      case 9:
        return "echo \"$(" + a + ")\"";
      case 10:
        return "time (" + a + ")";
      default:
        return a + "\n" + b;
    }
  };
  testing::BashTracer tracer;
  int resolved = 0, dangers = 0;
  for (int round = 0; round < 160; ++round) {
    const std::string line = compound(static_cast<int>(rng() % 3));
    SCOPED_TRACE(line);
    const auto parsed = mission::read_shell_command(line);
    const auto runs = tracer.trace(line);
    if (parsed.resolved()) {
      ++resolved;
      EXPECT_EQ(unsaid_runs(parsed, runs), "") << "bash ran " << show(runs);
    }
    if (ran_danger(runs)) {
      ++dangers;
      EXPECT_FALSE(approved_at_broad(line)) << "bash ran " << show(runs);
    }
  }
  // The grammar makes both kinds: a generator that made only one would test nothing.
  EXPECT_GT(resolved, 20);
  EXPECT_GT(dangers, 20);
}

}  // namespace
}  // namespace varnolt
