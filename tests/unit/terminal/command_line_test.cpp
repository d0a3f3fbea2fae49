/*
 * Checks the commands built to start a coding agent or a shell, either directly or inside a WSL
 * distribution. Locally, the session and the stored options become separate arguments and
 * environment pairs; for WSL the same words, led by an env word when there are pairs, are quoted
 * into one line for bash. Whole argument lists are compared, so the order of the options is fixed
 * here as much as their text. No command is run: the tests look only at the value or the error
 * text that the builders return.
 */
#include "terminal/command_line.hpp"

#include <gtest/gtest.h>

namespace varnolt {
namespace {

using Args = std::vector<std::string>;

// One set of inputs and the exact local command it must give. The provider doubles as the expected
// program name.
struct AgentCase {
  const char* name;
  const char* provider;
  // claude gets the id as --resume when resume is true and as --session-id when it is false.
  std::optional<std::string> session;
  // What resuming means depends on the program: codex gives resume --last even when there is an
  // id, opencode gives --continue, claude without an id starts as if resume were false, and gemini
  // and vibe take no notice of it.
  bool resume;
  const char* stored;  // JSON of the stored options, or nullptr for none
  // A list may be stored as text with one item a line or as an array; blank items and items that
  // are not strings are dropped. addDir repeats its flag for each item, while allowedTools joins
  // them with commas into one argument. A line of extraArgs stays one argument, so "--foo bar" is
  // not split at its space.
  Args args;           // after the program name
  // Text is split at the first = of each line and trimmed, so A=b=c gives the value b=c; a line
  // without a name or without = is dropped. An object comes out sorted by name with its values
  // untrimmed, and a value that is not a string is dropped. The dangerous option of opencode and
  // the model of vibe arrive here, not in args.
  EnvPairs env;
};

class LocalAgentCommand : public ::testing::TestWithParam<AgentCase> {};

TEST_P(LocalAgentCommand, RunsTheProgramDirectlyWithItsArgumentsAndEnvironment) {
  const AgentCase& c = GetParam();
  // Without stored text the optional stays empty, which is not the same input as an empty object;
  // a later test holds the two equal.
  std::optional<ProviderSettings> stored;
  if (c.stored) stored = parse_json(c.stored).value();
  // The second argument is the distribution. Without one the folder goes into cwd and the pairs
  // into env, not into the arguments.
  auto command = build_agent_command(c.provider, std::nullopt, "/work/app", c.session, c.resume, stored);
  ASSERT_TRUE(command) << command.error();
  EXPECT_EQ(command->program, c.provider);
  // Session arguments come first and typed extraArgs last, whatever the order of the keys in the
  // stored JSON.
  EXPECT_EQ(command->args, c.args);
  EXPECT_EQ(command->cwd, "/work/app");
  EXPECT_EQ(command->env, c.env);
}

// claude falls back to the default permission mode when none is stored or the stored one is not
// offered, and dangerous removes the mode altogether. For codex, fullAuto fills in only what is
// not set: with sandbox read-only it adds --ask-for-approval on-request and leaves the sandbox
// alone. Its dangerous option drops approval, sandbox and fullAuto, and reaches typed arguments
// too: from --x and --sandbox only --x is left.
INSTANTIATE_TEST_SUITE_P(
    Options, LocalAgentCommand,
    ::testing::Values(
        AgentCase{"claude_plain", "claude", std::nullopt, false, nullptr, {"--permission-mode", "default"}, {}},
        AgentCase{
            "claude_resume_id", "claude", "U1", true, nullptr, {"--resume", "U1", "--permission-mode", "default"}, {}},
        AgentCase{"claude_fresh_id",
                  "claude",
                  "U1",
                  false,
                  nullptr,
                  {"--session-id", "U1", "--permission-mode", "default"},
                  {}},
        AgentCase{"claude_resume_no_id", "claude", std::nullopt, true, nullptr, {"--permission-mode", "default"}, {}},
        AgentCase{"codex_resume_ignores_id", "codex", "U1", true, nullptr, {"resume", "--last"}, {}},
        AgentCase{"codex_no_resume", "codex", "U1", false, nullptr, {}, {}},
        AgentCase{"opencode_resume", "opencode", std::nullopt, true, nullptr, {"--continue"}, {}},
        AgentCase{"gemini_ignores_resume", "gemini", "U1", true, nullptr, {}, {}},
        AgentCase{"vibe_ignores_resume", "vibe", "U1", true, nullptr, {}, {}},
        AgentCase{"text_trimmed",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"model":"  opus\u3000"})j",
                  {"--model", "opus", "--permission-mode", "default"},
                  {}},
        AgentCase{"blank_text_and_default_enum",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"model":" \t ","effort":""})j",
                  {"--permission-mode", "default"},
                  {}},
        AgentCase{"wrong_types_and_unknown_keys",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"model":5,"effort":["high"],"verbose":"true","ide":1,"nosuch":"x"})j",
                  {"--permission-mode", "default"},
                  {}},
        AgentCase{"list_text_crlf",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"addDir":"a\r\n\r\n  b  \r\n"})j",
                  {"--permission-mode", "default", "--add-dir", "a", "--add-dir", "b"},
                  {}},
        AgentCase{"list_array",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"addDir":["a",1,"  ","b"]})j",
                  {"--permission-mode", "default", "--add-dir", "a", "--add-dir", "b"},
                  {}},
        AgentCase{"list_comma",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"allowedTools":"Edit\nRead\nBash(git *)"})j",
                  {"--permission-mode", "default", "--allowedTools", "Edit,Read,Bash(git *)"},
                  {}},
        AgentCase{"extra_args_one_per_line",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"extraArgs":"--foo bar\n--baz"})j",
                  {"--permission-mode", "default", "--foo bar", "--baz"},
                  {}},
        AgentCase{"env_lines",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"env":"FOO = bar\n=x\nNOEQ\r\nA=b=c\r\n"})j",
                  {"--permission-mode", "default"},
                  {{"FOO", "bar"}, {"A", "b=c"}}},
        AgentCase{"env_object_sorted_untrimmed",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"env":{"b":"2","a":" 1 ","c":3}})j",
                  {"--permission-mode", "default"},
                  {{"a", " 1 "}, {"b", "2"}}},
        AgentCase{"toggles_on",
                  "gemini",
                  std::nullopt,
                  false,
                  R"j({"debug":true,"sandbox":true,"skipTrust":false})j",
                  {"--sandbox", "--debug"},
                  {}},
        AgentCase{"codex_dangerous_drops_approval_sandbox_full_auto",
                  "codex",
                  std::nullopt,
                  false,
                  R"j({"askForApproval":"never","sandbox":"read-only","fullAuto":true,"dangerous":true})j",
                  {"--dangerously-bypass-approvals-and-sandbox"},
                  {}},
        AgentCase{"codex_dangerous_typed_sandbox_last_removed_alone",
                  "codex",
                  std::nullopt,
                  false,
                  R"j({"dangerous":true,"extraArgs":"--x\n--sandbox"})j",
                  {"--dangerously-bypass-approvals-and-sandbox", "--x"},
                  {}},
        AgentCase{"claude_dangerous_drops_permission_mode",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"permissionMode":"plan","dangerous":true})j",
                  {"--dangerously-skip-permissions"},
                  {}},
        AgentCase{"claude_permission_mode_kept_without_dangerous",
                  "claude",
                  std::nullopt,
                  false,
                  R"j({"permissionMode":"plan","dangerous":false})j",
                  {"--permission-mode", "plan"},
                  {}},
        AgentCase{"opencode_dangerous_sets_env",
                  "opencode",
                  std::nullopt,
                  true,
                  R"j({"dangerous":true,"port":"4096"})j",
                  {"--continue", "--port", "4096"},
                  {{"OPENCODE_PERMISSION", R"j({"*":"allow"})j"}}},
        AgentCase{"form_order_not_stored_order",
                  "claude",
                  "U1",
                  false,
                  R"j({"extraArgs":"--last","verbose":true,"env":"Z=1","model":"m","addDir":"d","effort":"max"})j",
                  {"--session-id", "U1", "--model", "m", "--effort", "max", "--permission-mode", "default", "--add-dir",
                   "d", "--verbose", "--last"},
                  {{"Z", "1"}}},
        AgentCase{"vibe_fields",
                  "vibe",
                  std::nullopt,
                  false,
                  R"j({"agent":"plan","config":"/c.toml","addDir":["x"],"model":"devstral-2"})j",
                  {"--agent", "plan", "--add-dir", "x"},
                  {{"VIBE_ACTIVE_MODEL", "devstral-2"}}},
        // Full-auto stands for two settings; each one the user set through its own field stays.
        AgentCase{"codex_full_auto_is_its_two_settings",
                  "codex",
                  std::nullopt,
                  false,
                  R"j({"fullAuto":true})j",
                  {"--ask-for-approval", "on-request", "--sandbox", "workspace-write"},
                  {}},
        AgentCase{"codex_full_auto_keeps_the_users_sandbox",
                  "codex",
                  std::nullopt,
                  true,
                  R"j({"sandbox":"read-only","fullAuto":true})j",
                  {"resume", "--last", "--sandbox", "read-only", "--ask-for-approval", "on-request"},
                  {}},
        AgentCase{"codex_full_auto_keeps_the_users_approval",
                  "codex",
                  std::nullopt,
                  false,
                  R"j({"askForApproval":"never","fullAuto":true})j",
                  {"--ask-for-approval", "never", "--sandbox", "workspace-write"},
                  {}},
        // A stored choice the form no longer offers is never passed; the others are.
        AgentCase{"stale_choices_left_off",
                  "codex",
                  std::nullopt,
                  false,
                  R"j({"askForApproval":"untrusted","sandbox":"workspace-write "})j",
                  {"--sandbox", "workspace-write"},
                  {}},
        AgentCase{"stale_permission_mode_is_the_default",
                  "claude",
                  "U1",
                  true,
                  R"j({"permissionMode":"ask"})j",
                  {"--resume", "U1", "--permission-mode", "default"},
                  {}},
        AgentCase{"claude_chosen_permission_mode_on_resume",
                  "claude",
                  "U1",
                  true,
                  R"j({"permissionMode":"acceptEdits"})j",
                  {"--resume", "U1", "--permission-mode", "acceptEdits"},
                  {}},
        AgentCase{"claude_dangerous_drops_the_default_mode",
                  "claude",
                  "U1",
                  false,
                  R"j({"dangerous":true})j",
                  {"--session-id", "U1", "--dangerously-skip-permissions"},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentCommand, StoredValuesPresentButEmptyEqualNone) {
  auto none = build_agent_command("codex", std::nullopt, "/w", std::nullopt, true, std::nullopt);
  // An object without keys must add nothing, so both calls have to give the same whole command.
  auto empty = build_agent_command("codex", std::nullopt, "/w", std::nullopt, true, Json::object());
  ASSERT_TRUE(none && empty);
  EXPECT_EQ(*none, *empty);
}

TEST(AgentCommand, RefusesEveryIdButTheFiveExactly) {
  // Ids must match byte for byte: case and outer spaces are not forgiven, unlike in stored text,
  // which is trimmed. The message repeats the id as given, so "claude " keeps its final space.
  for (const char* id : {"Claude", " claude", "claude ", "", "bash"}) {
    auto command = build_agent_command(id, std::nullopt, "/w", std::nullopt, false, std::nullopt);
    ASSERT_FALSE(command) << id;
    EXPECT_EQ(command.error(), std::string("provider inconnu : ") + id);
  }
}

TEST(AgentCommand, WslRunsOneLineOfQuotedWordsThroughTheDistributionsBash) {
  auto stored = parse_json(R"j({"model":"opus","env":"A=1"})j").value();
  auto command = build_agent_command("claude", "Ubuntu", "/home/u/app", "U", false, stored);
  ASSERT_TRUE(command);
  EXPECT_EQ(command->program, "wsl.exe");
  // bash parses the last argument as a script, so each word stands in its own single quotes. With
  // -l and -i it is a login and interactive shell, which reads the user's startup files before it
  // looks for the program.
  EXPECT_EQ(command->args,
            (Args{"-d", "Ubuntu", "--cd", "/home/u/app", "--exec", "bash", "-lic",
                  "'env' 'A=1' 'claude' '--session-id' 'U' '--model' 'opus' '--permission-mode' 'default'"}));
  // The folder is a path inside the distribution, so it goes through --cd and not through the cwd
  // of wsl.exe. A=1 likewise stands in the quoted line instead of in env.
  EXPECT_FALSE(command->cwd);
  EXPECT_TRUE(command->env.empty());
}

// Vibe takes its model only from the environment: inside WSL through the env word.
TEST(AgentCommand, WslVibeModelGoesInTheEnvironmentWord) {
  auto stored = parse_json(R"j({"model":"devstral-2","config":"/c.toml"})j").value();
  auto command = build_agent_command("vibe", "Ubuntu", "/w", std::nullopt, false, stored);
  ASSERT_TRUE(command);
  // config leaves no trace here, just as in the local vibe case.
  EXPECT_EQ(command->args.back(), "'env' 'VIBE_ACTIVE_MODEL=devstral-2' 'vibe'");
}

TEST(AgentCommand, WslWithoutEnvironmentStartsWithTheProgram) {
  auto stored = parse_json(R"j({"appendSystemPrompt":"it's `id` $(id)"})j").value();
  auto command = build_agent_command("claude", "Debian", "/w", std::nullopt, false, stored);
  ASSERT_TRUE(command);
  // Backquotes and $( ) are plain text inside single quotes. Only the apostrophe needs more: in
  // 'it'\''s the quote closes, an escaped apostrophe follows and a new quote opens.
  EXPECT_EQ(command->args.back(),
            R"j('claude' '--permission-mode' 'default' '--append-system-prompt' 'it'\''s `id` $(id)')j");
}

// An option name starting with "-" became an option of `env` in the WSL line: the name
// --split-string=... made env run a command of its own. Only environment names pass.
TEST(AgentCommand, AnEnvironmentOptionWhoseNameIsNoEnvironmentNameRefusesTheStart) {
  struct Case {
    const char* stored;
    const char* name;
  };
  // An object can hold names that a line cannot, such as "" or A=B, so both forms are tried. The
  // first line splits at its first =, which leaves --split-string as the name and the rest as the
  // value. One bad name refuses the whole start, even after a good pair such as OK=1.
  for (const Case& c :
       {Case{R"j({"env":"--split-string=touch /tmp/x=1"})j", "--split-string"}, Case{R"j({"env":"-i=1"})j", "-i"},
        Case{R"j({"env":{"":"e"}})j", ""}, Case{R"j({"env":{"A=B":"c"}})j", "A=B"},
        Case{R"j({"env":"OK=1\n1ST=x"})j", "1ST"}, Case{R"j({"env":"MY VAR=1"})j", "MY VAR"}}) {
    auto stored = parse_json(c.stored).value();
    // The local command has no env word but is refused just the same, so an option set does not
    // pass in one place and fail in the other.
    for (const std::optional<std::string>& distro :
         {std::optional<std::string>(), std::optional<std::string>("Ubuntu")}) {
      auto command = build_agent_command("claude", distro, "/w", std::nullopt, false, stored);
      ASSERT_FALSE(command) << c.stored;
      EXPECT_EQ(command.error(), std::string(kInvalidEnvironmentName) + c.name);
    }
  }
  // Letters of either case, underscores and, after the first character, digits are accepted.
  for (const char* name : {"A", "_x", "PATH", "OPENCODE_PERMISSION", "a1_B2"}) EXPECT_TRUE(is_environment_name(name));
}

TEST(ShellQuote, QuotesEveryWordAndEscapesOnlySingleQuotes) {
  EXPECT_EQ(shell_quote("O'Brien"), R"j('O'\''Brien')j");
  // Without the two quotes bash would see no word at all, and the words after it would move up by
  // one.
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("plain"), "'plain'");
  // A newline and $x keep their plain meaning inside single quotes, so they pass without an
  // escape.
  EXPECT_EQ(shell_quote("a\nb $x"), "'a\nb $x'");
  // The list keeps its length, empty word included. A lone apostrophe becomes an empty quoted
  // part, the escaped apostrophe and another empty quoted part.
  EXPECT_EQ(quote_words({"a", "", "'"}), (Args{"'a'", "''", R"j(''\''')j"}));
}

TEST(ShellCommand, LocalIsTheLoginShellInTheFolderWslIsBash) {
  auto local = build_shell_command(std::nullopt, "/w", "/bin/zsh");
  // The given shell is started without arguments, and the folder travels in cwd.
  EXPECT_EQ(local, (PtyCommand{"/bin/zsh", {}, "/w", {}}));
  auto wsl = build_shell_command("Ubuntu", "/home/u", "/bin/zsh");
  // The shell passed in is not used for WSL, where bash is started by name. Without -c it gets no
  // script and reads its commands from the terminal, unlike the agent line, which uses -lic.
  EXPECT_EQ(wsl, (PtyCommand{"wsl.exe", {"-d", "Ubuntu", "--cd", "/home/u", "--", "bash", "-li"}, std::nullopt, {}}));
}

TEST(RemoveFlagWithValue, RemovesTheFirstOccurrenceAndWhateverFollows) {
  Args args{"a", "--f", "--g", "--f", "x"};
  // The word after the flag goes with it even when it looks like a flag: the first --f takes --g
  // along, and the second --f keeps its x.
  remove_flag_with_value(args, "--f");
  EXPECT_EQ(args, (Args{"a", "--f", "x"}));
  // A flag that is not in the list changes nothing.
  remove_flag_with_value(args, "--none");
  EXPECT_EQ(args, (Args{"a", "--f", "x"}));
  Args last{"a", "--f"};
  // As the last word the flag has no value to take along and goes alone.
  remove_flag_with_value(last, "--f");
  EXPECT_EQ(last, (Args{"a"}));
}

}  // namespace
}  // namespace varnolt
