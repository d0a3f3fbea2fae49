// Every command line the option forms can build, given to the real agent program it is for: each
// field alone at each of its values, on a fresh start and on a resume line. The program must take
// its arguments: it either starts its interface, or stops for a reason that is not an argument
// (no login, no network, no conversation to resume, running as root). The programs are the pinned
// ones of tests/agents (installed by `make test`); they run in pseudo-terminals with a home of
// their own and every network address closed. vibe cannot be installed here: its lines are checked
// against the option list of its argument parser, kept as a fixture.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "support/temp_home.hpp"
#include "terminal/command_line.hpp"
#include "terminal/provider_forms.hpp"
#include "terminal/pty.hpp"
#include "terminal/screen.hpp"

namespace varnolt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const fs::path kAgentsBin = fs::path(VARNOLT_SOURCE_DIR) / "tests" / "agents" / "node_modules" / ".bin";

// What each program prints when it refuses an argument (an unknown option, a value outside its
// choices, a missing value) or ignores it with a warning.
const std::map<std::string, std::regex> kArgumentRefusal = {
    {"claude", std::regex(R"(error: (unknown option|option .* argument .* is invalid|missing required argument|)"
                          R"(too many arguments|unknown command)|Unknown --\S+ value)")},
    {"codex", std::regex(R"(error: (unexpected argument|invalid value|a value is required|the argument .* cannot be )"
                         R"(used|unrecognized subcommand))")},
    {"gemini", std::regex(R"(Unknown arguments?:|Invalid values:|Not enough arguments|mutually exclusive)")},
    // Its parser prints the usage and exits on an unknown option.
    {"opencode", std::regex(R"(Unknown arguments?:|Invalid values:|opencode \[project\] +start opencode tui)")},
};

// Stops that say nothing about the arguments: what the program needs from its surroundings.
const std::regex kNotTheArguments(
    R"(No conversation found|cannot be used with root/sudo privileges|Not logged in|/login|ECONNREFUSED|)"
    R"(Unable to connect|network|Ollama|OSS provider|sandbox command)",
    std::regex::icase);

// A program that drew its interface has taken its arguments: hiding the cursor, the alternate
// screen or bracketed paste.
bool started_its_interface(const std::string& out) {
  return out.find("\x1b[?25l") != std::string::npos || out.find("\x1b[?1049h") != std::string::npos ||
         out.find("\x1b[?2004h") != std::string::npos;
}

// Values a user would give the fields whose placeholder names no example to pick.
struct Samples {
  fs::path home;
  std::map<std::string, Json> by_field;  // "provider.key"

  explicit Samples(const fs::path& home_dir) : home(home_dir) {
    const fs::path extra = home / "extra";
    fs::create_directories(extra);
    const fs::path mcp = home / "mcp.json";
    std::ofstream(mcp) << R"({"mcpServers":{}})";
    fs::create_directories(home / ".codex");
    std::ofstream(home / ".codex" / "sample.config.toml") << "";
    by_field = {
        {"claude.model", "opus"},
        {"claude.addDir", extra.string()},
        {"claude.allowedTools", "Edit\nRead\nBash(git *)"},
        {"claude.disallowedTools", "Bash(rm *)"},
        {"claude.mcpConfig", mcp.string()},
        {"claude.appendSystemPrompt", "Réponds en français."},
        {"claude.extraArgs", "--verbose"},
        {"codex.model", "gpt-5-codex"},
        {"codex.profile", "sample"},
        {"codex.addDir", extra.string()},
        {"codex.config", "model_reasoning_effort=high"},
        {"codex.extraArgs", "--search"},
        {"opencode.model", "anthropic/claude-sonnet-4-6"},
        {"opencode.agent", "build"},
        {"opencode.port", "4096"},
        {"opencode.extraArgs", "--print-logs"},
        {"gemini.model", "gemini-2.5-pro"},
        {"gemini.includeDirectories", extra.string()},
        {"gemini.extensions", "none"},
        {"gemini.extraArgs", "--debug"},
        {"vibe.model", "devstral-2"},
        {"vibe.addDir", extra.string()},
        {"vibe.extraArgs", "--trust"},
    };
    for (const char* provider : {"claude", "codex", "opencode", "gemini", "vibe"})
      by_field[std::string(provider) + ".env"] = "SAMPLE_OPTION=1";
  }

  // The values a field can hold: each choice (and the default) of an enum, on for a toggle, one
  // sample for the others. A field with no sample fails the test, so that a new field is tried.
  std::vector<Json> values(const std::string& provider, const FieldSpec& field) const {
    if (field.kind == "toggle") return {true};
    if (field.kind == "enum") {
      std::vector<Json> out{""};
      for (const auto& option : field.options) out.emplace_back(option.value);
      return out;
    }
    auto found = by_field.find(provider + "." + field.key);
    if (found == by_field.end()) {
      ADD_FAILURE() << "no sample value for the field " << provider << "." << field.key;
      return {};
    }
    return {found->second};
  }
};

struct Line {
  std::string name;
  std::string provider;
  PtyCommand command;
};

// Every line of a provider: each field alone at each value, fresh and (where the program is told
// to resume) resumed; with nothing stored too.
std::vector<Line> lines_of(const std::string& provider, const Samples& samples, const fs::path& cwd) {
  std::vector<std::pair<std::string, Json>> stored{{"nothing stored", Json::object()}};
  for (const FieldSpec& field : provider_fields(provider))
    for (const Json& value : samples.values(provider, field))
      stored.emplace_back(field.key + "=" + to_compact_json(value), Json{{field.key, value}});
  std::vector<Line> lines;
  for (bool resume : {false, true}) {
    if (resume && (provider == "gemini" || provider == "vibe")) continue;  // no resume arguments
    for (const auto& [name, values] : stored) {
      auto command = build_agent_command(provider, std::nullopt, cwd.string(), "0c6e1a52-8b5f-4c1e-9f3a-2d7b6c4e8a10",
                                         resume, values);
      if (!command) {
        ADD_FAILURE() << provider << " " << name << ": " << command.error();
        continue;
      }
      lines.push_back({provider + (resume ? " resumed, " : " fresh, ") + name, provider, *command});
    }
  }
  return lines;
}

std::string quoted(const PtyCommand& command) {
  std::string out = command.program;
  for (const auto& a : command.args) out += " " + shell_quote(a);
  for (const auto& [n, v] : command.env) out = n + "=" + shell_quote(v) + " " + out;
  return out;
}

// The readable text of a program's output: colours dropped, other escape sequences (cursor
// moves) a space.
std::string plain_text(const std::string& out) {
  static const std::regex colours(R"(\x1b\[[0-9;:]*m)");
  static const std::regex escapes(
      R"(\x1b(\[[0-9;?<>=]*[ -/]*[@-~]|\][^\x07\x1b]*(\x07|\x1b\\)|[P_^][^\x1b]*\x1b\\|.))");
  return std::regex_replace(std::regex_replace(out, colours, ""), escapes, " ");
}

struct LineRun {
  const Line* line;
  std::shared_ptr<PtyChild> child;
  PtyFd master;
  std::string out;
  Clock::time_point started;
  bool ended = false;
  bool interface = false;
};

// A verdict on one line: empty when the program took its arguments, else why not.
std::string judge(const LineRun& run, bool timed_out) {
  const std::string text = plain_text(run.out);
  if (std::regex_search(text, kArgumentRefusal.at(run.line->provider))) return "refused its arguments";
  if (run.interface || timed_out) return {};
  if (std::regex_search(text, kNotTheArguments)) return {};
  return "stopped without starting its interface";
}

// Drops the CI markers (CI, CONTINUOUS_INTEGRATION, CI_*) that CI runs set: the programs take
// them for "nobody at the keyboard" and gemini then refuses to start its interface, which a
// user's terminal never shows.
void leave_ci_markers_out() {
  std::vector<std::string> names;
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    const std::string name(entry.substr(0, entry.find('=')));
    if (name == "CI" || name == "CONTINUOUS_INTEGRATION" || name.rfind("CI_", 0) == 0) names.push_back(name);
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
}

class RealProgramLines : public ::testing::Test {
 protected:
  void SetUp() override {
    leave_ci_markers_out();
    for (const char* program : {"claude", "codex", "gemini", "opencode"})
      ASSERT_TRUE(fs::exists(kAgentsBin / program))
          << kAgentsBin / program << " is missing: the real agent programs are installed by "
          << "`scripts/deps.sh --test-agents` (which `make test` runs)";
  }

  // Runs every line, a few at a time, and returns the failures.
  std::vector<std::string> run_all(const std::vector<Line>& lines, const EnvPairs& env) {
    constexpr std::size_t kAtOnce = 6;
    constexpr auto kPatience = std::chrono::seconds(45);  // a loaded machine starts gemini slowly
    std::deque<const Line*> waiting;
    for (const auto& l : lines) waiting.push_back(&l);
    std::vector<LineRun> running;
    std::vector<std::string> failures;
    auto finish = [&](LineRun& run, bool timed_out) {
      if (!run.ended) run.child->kill_and_reap_now();
      if (auto why = judge(run, timed_out); !why.empty())
        failures.push_back(run.line->name + ": " + why + "\n  line: " + quoted(run.line->command) +
                           "\n  output: " + plain_text(run.out).substr(0, 600));
    };
    while (!waiting.empty() || !running.empty()) {
      while (running.size() < kAtOnce && !waiting.empty()) {
        // opencode serves on a port, the same one in every line that names it: its lines run one
        // at a time, so that none finds the port taken by another.
        const auto opencode_running = std::any_of(running.begin(), running.end(),
                                                  [](const LineRun& r) { return r.line->provider == "opencode"; });
        const auto next = std::find_if(waiting.begin(), waiting.end(),
                                       [&](const Line* l) { return !(opencode_running && l->provider == "opencode"); });
        if (next == waiting.end()) break;
        const Line* line = *next;
        waiting.erase(next);
        PtyCommand command = line->command;
        command.env.insert(command.env.begin(), env.begin(), env.end());
        auto pair = PtyPair::open({30, 100});
        if (!pair) {
          failures.push_back(line->name + ": " + pair.error());
          continue;
        }
        auto child = pair->spawn(command);
        if (!child) {
          failures.push_back(line->name + ": " + child.error());
          continue;
        }
        running.push_back({line, *child, pair->take_master(), {}, Clock::now()});
        ::fcntl(running.back().master.get(), F_SETFL, O_NONBLOCK);
      }
      std::vector<pollfd> fds;
      for (auto& r : running) fds.push_back({r.master.get(), POLLIN, 0});
      ::poll(fds.data(), fds.size(), 100);
      for (auto& r : running) {
        char buf[8192];
        while (true) {
          ssize_t n = ::read(r.master.get(), buf, sizeof buf);
          if (n > 0) {
            r.out.append(buf, static_cast<std::size_t>(n));
            // A program that asks where the cursor is waits for the answer before it draws.
            if (std::string_view(buf, static_cast<std::size_t>(n)).find("\x1b[6n") != std::string_view::npos)
              (void)!::write(r.master.get(), "\x1b[1;1R", 6);
            continue;
          }
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) r.ended = true;
          break;
        }
        if (r.ended) r.child->kill_and_reap_now();
        r.interface = r.interface || started_its_interface(r.out);
      }
      for (auto it = running.begin(); it != running.end();) {
        const bool timed_out = Clock::now() - it->started > kPatience;
        const bool refused = std::regex_search(plain_text(it->out), kArgumentRefusal.at(it->line->provider));
        if (it->ended || it->interface || timed_out || refused) {
          finish(*it, timed_out && !it->ended);
          it = running.erase(it);
        } else {
          ++it;
        }
      }
    }
    return failures;
  }

  testing::TempDir home_;
};

std::string joined(const std::vector<std::string>& failures) {
  std::string out;
  for (const auto& f : failures) out += f + "\n";
  return out;
}

TEST_F(RealProgramLines, EveryLineTheFormsBuildIsTakenByItsProgram) {
  Samples samples(home_.path());
  const fs::path cwd = home_.path() / "project";
  fs::create_directories(cwd);
  std::vector<Line> lines;
  for (const char* provider : {"claude", "codex", "opencode", "gemini"}) {
    auto more = lines_of(provider, samples, cwd);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  const char* path = std::getenv("PATH");
  const std::string closed = "http://127.0.0.1:9";
  const EnvPairs env{{"PATH", kAgentsBin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                     {"HOME", home_.path().string()},
                     {"CODEX_HOME", (home_.path() / ".codex").string()},
                     {"XDG_CONFIG_HOME", (home_.path() / ".config").string()},
                     {"XDG_DATA_HOME", (home_.path() / ".local" / "share").string()},
                     {"XDG_CACHE_HOME", (home_.path() / ".cache").string()},
                     {"HTTPS_PROXY", closed},
                     {"HTTP_PROXY", closed},
                     {"https_proxy", closed},
                     {"http_proxy", closed},
                     {"NO_PROXY", ""},
                     {"DISABLE_AUTOUPDATER", "1"},
                     {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"},
                     {"NO_BROWSER", "1"}};
  auto failures = run_all(lines, env);
  EXPECT_TRUE(failures.empty()) << failures.size() << " of " << lines.size() << " lines:\n" << joined(failures);
}

// The detector of refused arguments works on every program: an option none of them has is seen.
TEST_F(RealProgramLines, AnOptionTheProgramLacksIsSeenAsRefused) {
  std::vector<Line> lines;
  for (const char* provider : {"claude", "codex", "opencode", "gemini"}) {
    auto command = build_agent_command(provider, std::nullopt, home_.path().string(), std::nullopt, false,
                                       Json{{"extraArgs", "--no-such-option-anywhere"}});
    ASSERT_TRUE(command);
    lines.push_back({provider, provider, *command});
  }
  const char* path = std::getenv("PATH");
  auto failures = run_all(lines, {{"PATH", kAgentsBin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                  {"HOME", home_.path().string()},
                                  {"HTTPS_PROXY", "http://127.0.0.1:9"}});
  ASSERT_EQ(failures.size(), lines.size()) << joined(failures);
  for (const auto& f : failures) EXPECT_NE(f.find("refused its arguments"), std::string::npos) << f;
}

// Whether a screen shows claude's question about a folder given with --add-dir.
bool shows_add_dir_dialog(const std::string& text, const std::string& folder) {
  return text.find("Adding a new directory:") != std::string::npos && text.find(folder) != std::string::npos &&
         text.find("No, start without it") != std::string::npos && text.find("Yes, add it") != std::string::npos;
}

// A folder added with --add-dir makes claude ask, at every start, whether to add it: a dialog
// between the start and the input prompt, which is why a first prompt waits for the input prompt.
TEST_F(RealProgramLines, AnAddedFolderMakesClaudeAskAtTheStart) {
  const fs::path project = home_.path() / "project";
  const fs::path extra = home_.path() / "extra";
  fs::create_directories(project);
  fs::create_directories(extra);
  const std::string key = "sk-ant-api03-fakefakefakefakefakefakefakefakefakefake-testkeyAA";
  std::ofstream(home_.path() / ".claude.json") << to_compact_json(
      Json{{"hasCompletedOnboarding", true},
           {"theme", "dark"},
           {"customApiKeyResponses", {{"approved", {key.substr(key.size() - 20)}}, {"rejected", Json::array()}}},
           {"projects", {{project.string(), {{"hasTrustDialogAccepted", true}}}}}});
  auto command = build_agent_command("claude", std::nullopt, project.string(), "0c6e1a52-8b5f-4c1e-9f3a-2d7b6c4e8a10",
                                     false, Json{{"addDir", extra.string()}});
  ASSERT_TRUE(command);
  const char* path = std::getenv("PATH");
  command->env.insert(command->env.begin(), {{"PATH", kAgentsBin.string() + ":" + (path ? path : "/usr/bin:/bin")},
                                             {"HOME", home_.path().string()},
                                             {"ANTHROPIC_API_KEY", key},
                                             {"ANTHROPIC_BASE_URL", "http://127.0.0.1:9"},
                                             {"DISABLE_AUTOUPDATER", "1"},
                                             {"CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1"}});
  auto pair = PtyPair::open({30, 100});
  ASSERT_TRUE(pair);
  auto child = pair->spawn(*command);
  ASSERT_TRUE(child) << child.error();
  PtyFd master = pair->take_master();
  Screen screen(30, 100);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  bool shown = false;
  while (!shown && Clock::now() < deadline) {
    pollfd fd{master.get(), POLLIN, 0};
    if (::poll(&fd, 1, 200) <= 0) continue;
    char buf[8192];
    ssize_t n = ::read(master.get(), buf, sizeof buf);
    if (n <= 0) break;
    screen.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    shown = shows_add_dir_dialog(screen.visible_text(), extra.string());
  }
  (*child)->kill_and_reap_now();
  EXPECT_TRUE(shown) << screen.visible_text();
}

// The recorded screens of that dialog (raw bytes of claude 2.1.348 from its start until the dialog
// stood, at 30x100 and 50x200) show it whole.
TEST(ClaudeAddDirScreens, ShowTheDialogWhole) {
  for (auto [rows, cols] : {std::pair{30, 100}, std::pair{50, 200}}) {
    const fs::path file = fs::path(VARNOLT_SOURCE_DIR) / "tests" / "fixtures" / "claude_real" / "2.1.348" /
                          ("add_dir_dialog." + std::to_string(rows) + "x" + std::to_string(cols) + ".bin");
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Screen screen(rows, cols);
    screen.feed(bytes);
    EXPECT_TRUE(shows_add_dir_dialog(screen.visible_text(), "/tmp/claude-extra-")) << screen.visible_text();
  }
}

// vibe's argument parser as of the version the fixture names: each option with the number of
// values it takes ("?" for an optional one).
struct VibeParser {
  std::string version;
  std::map<std::string, std::string> options;

  static VibeParser load() {
    VibeParser p;
    std::ifstream in(fs::path(VARNOLT_SOURCE_DIR) / "tests" / "fixtures" / "agent_cli" / "vibe.options");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string first, second;
      words >> first >> second;
      if (first == "version") {
        p.version = second;
      } else {
        p.options[first] = second;
      }
    }
    return p;
  }

  // Empty when the parser takes the arguments, else what it refuses.
  std::string refuses(const std::vector<std::string>& args) const {
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (!a.starts_with("-")) continue;  // the prompt, a positional argument
      const std::string name = a.substr(0, a.find('='));
      auto found = options.find(name);
      if (found == options.end()) return "unrecognized arguments: " + a;
      if (found->second == "1" && a.find('=') == std::string::npos) {
        if (i + 1 >= args.size() || args[i + 1].starts_with("-")) return "expected one argument: " + a;
        ++i;
      } else if (found->second == "?" && i + 1 < args.size() && !args[i + 1].starts_with("-")) {
        ++i;
      }
    }
    return {};
  }
};

TEST(VibeLines, EveryLineTheFormBuildsIsTakenByItsParser) {
  const VibeParser parser = VibeParser::load();
  ASSERT_EQ(parser.version, "2.18.4");
  ASSERT_FALSE(parser.options.empty());
  testing::TempDir home;
  Samples samples(home.path());
  auto lines = lines_of("vibe", samples, home.path());
  ASSERT_FALSE(lines.empty());
  for (const Line& line : lines) {
    EXPECT_EQ(line.command.program, "vibe");
    EXPECT_EQ(parser.refuses(line.command.args), "") << line.name << ": " << quoted(line.command);
  }
  // The model reaches vibe only through its environment.
  auto with_model = build_agent_command("vibe", std::nullopt, "/w", std::nullopt, false, Json{{"model", "devstral-2"}});
  ASSERT_TRUE(with_model);
  EXPECT_EQ(with_model->env, (EnvPairs{{"VIBE_ACTIVE_MODEL", "devstral-2"}}));
  EXPECT_NE(parser.refuses({"--model", "devstral-2"}), "");  // what the old form passed
  EXPECT_NE(parser.refuses({"--config", "/c.toml"}), "");
}

}  // namespace
}  // namespace varnolt
